# Installation and the Debian package.
include(GNUInstallDirs)

# Installing and packaging take what the build made and build nothing
# themselves: otherwise cpack would first rebuild every target, the tests and
# benchmarks included, for a package that holds two programs and two pages.
# Build first, then install or package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# sfxmake finds the stubs relative to its own executable, in
# ../${SFX_INSTALL_STUBDIR}/TARGET/ (set in maker/), which keeps an
# installation relocatable: a package unpacked under any root works as it
# is. The host's stub is also installed as a program of its own, beside
# sfxmake, as its manual page describes it.
install(TARGETS sfxmake RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(SFXSTUB_SANITIZE)
  install(TARGETS sfxstub RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  install(PROGRAMS ${CMAKE_BINARY_DIR}/sfxstub DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(target ${SFX_STUB_TARGETS})
  sfx_stub_file_name(${target} file)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/stubs/${target}/${file}
          DESTINATION ${SFX_INSTALL_STUBDIR}/${target})
endforeach()

# The man pages, compressed as Debian ships them when gzip is at hand; -n
# keeps the result free of names and times, so builds stay reproducible.
set(SFX_MAN_PAGES sfxstub.1 sfxmake.1)
find_program(SFX_GZIP gzip)
set(SFX_MAN_FILES)
foreach(page ${SFX_MAN_PAGES})
  if(SFX_GZIP)
    set(out ${CMAKE_BINARY_DIR}/man/${page})
    add_custom_command(OUTPUT ${out}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/man/${page} ${out}
      COMMAND ${SFX_GZIP} -9 -n -f ${out}
      DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
      VERBATIM)
    list(APPEND SFX_MAN_FILES ${out}.gz)
  else()
    list(APPEND SFX_MAN_FILES ${CMAKE_SOURCE_DIR}/man/${page})
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${SFX_MAN_FILES})
install(FILES ${SFX_MAN_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The license (MIT), where Debian keeps a package's: its copyright file,
# which also names what the static stubs hold of others' code.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian-copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)

# cpack -G DEB from the build directory makes the package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sfxstub)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "sfxstub developers")
set(CPACK_PACKAGE_CONTACT "sfxstub developers <maintainers@sfxstub.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extractor stub of self-extracting archives, and their maker")
set(CPACK_PACKAGE_DESCRIPTION [=[
sfxstub is the extractor stub of a self-extracting archive: a program that,
with an archive appended, extracts it when it is run. sfxmake builds such
files from the stub and a set of files or an existing archive, and lists,
tests and extracts them without running them.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
find_program(SFX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SFX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
