# The stubs of every target, each a sub-build of this source tree with the
# target's toolchain (cmake/toolchains/TARGET.cmake) that builds the stub
# alone. Each lands in build/stubs/TARGET/ under its file name, where
# sfxmake looks for it, beside build/sfxmake.
#
#   SFX_STUB_TARGETS  the targets built
#   SFX_HOST_TARGET   the target of the machine that builds
#   SFX_HOST_STUB     its stub
#   stub_TARGET       the sub-build's build target
include(ExternalProject)

# Where an installation keeps them, under the prefix; sfxmake, in bin/,
# looks in ../SFX_INSTALL_STUBDIR.
set(SFX_INSTALL_STUBDIR lib/sfxstub)

# The file name of a target's stub.
function(sfx_stub_file_name target out)
  if(target MATCHES "^windows-")
    set(${out} sfxstub.exe PARENT_SCOPE)
  elseif(target MATCHES "^dos-")
    set(${out} SFXSTUB.EXE PARENT_SCOPE)
  else()
    set(${out} sfxstub PARENT_SCOPE)
  endif()
endfunction()

# Whether the machine can build for a target, and why not.
function(sfx_stub_target_buildable target out why)
  set(${out} ON PARENT_SCOPE)
  if(target STREQUAL "linux-x86_64")
    set(triple x86_64-linux-musl)
    set(compiler g++)
  elseif(target STREQUAL "linux-aarch64")
    set(triple aarch64-linux-musl)
    set(compiler aarch64-linux-gnu-g++)
  elseif(target STREQUAL "linux-armhf")
    set(triple arm-linux-musleabihf)
    set(compiler arm-linux-gnueabihf-g++)
  elseif(target STREQUAL "linux-armel")
    set(triple arm-linux-musleabi)
    set(compiler arm-linux-gnueabi-g++)
  elseif(target STREQUAL "linux-i386")
    set(triple i386-linux-musl)
    set(compiler i686-linux-gnu-g++)
  elseif(target STREQUAL "linux-ppc64el")
    set(triple powerpc64le-linux-musl)
    set(compiler powerpc64le-linux-gnu-g++)
  elseif(target STREQUAL "linux-s390x")
    set(triple s390x-linux-musl)
    set(compiler s390x-linux-gnu-g++)
  elseif(target STREQUAL "windows-x86_64")
    # No C library at all: the stub imports KERNEL32 and ntdll alone.
    find_program(SFX_CXX_MINGW_X86_64 x86_64-w64-mingw32-g++)
    if(NOT SFX_CXX_MINGW_X86_64)
      set(${out} OFF PARENT_SCOPE)
      set(${why} "x86_64-w64-mingw32-g++ is missing" PARENT_SCOPE)
    endif()
    return()
  elseif(target STREQUAL "dos-i386")
    # The build machine's own g++ makes 16-bit x86 code (-m16).
    if(NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
      set(${out} OFF PARENT_SCOPE)
      set(${why} "g++ -m16 needs an x86 build machine" PARENT_SCOPE)
    endif()
    return()
  else()
    return()
  endif()
  find_program(SFX_CXX_${triple} ${compiler})
  if(NOT SFX_CXX_${triple})
    set(${out} OFF PARENT_SCOPE)
    set(${why} "${compiler} is missing" PARENT_SCOPE)
  elseif(NOT EXISTS /usr/lib/${triple}/libc.a)
    set(${out} OFF PARENT_SCOPE)
    set(${why} "musl for ${triple} is missing (/usr/lib/${triple}/libc.a)" PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(SFX_HOST_TARGET linux-x86_64)
elseif(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(SFX_HOST_TARGET linux-aarch64)
else()
  message(FATAL_ERROR "no stub target for a ${CMAKE_HOST_SYSTEM_PROCESSOR} machine")
endif()

# Every target there is; those the machine cannot build for are left out,
# saying so, except the host's own, without which nothing works.
set(SFX_ALL_STUB_TARGETS linux-x86_64 linux-aarch64 linux-armhf linux-armel linux-i386 linux-ppc64el
    linux-s390x windows-x86_64 dos-i386)
set(SFX_STUB_TARGETS)
foreach(target ${SFX_ALL_STUB_TARGETS})
  sfx_stub_target_buildable(${target} ok why)
  if(ok)
    list(APPEND SFX_STUB_TARGETS ${target})
  elseif(target STREQUAL SFX_HOST_TARGET)
    message(FATAL_ERROR "cannot build the stub for ${target}: ${why}; "
                        "scripts/stubs.sh installs what it needs")
  else()
    message(STATUS "not building the stub for ${target}: ${why} (scripts/stubs.sh installs it)")
  endif()
endforeach()

file(GLOB SFX_TOOLCHAIN_FILES ${CMAKE_SOURCE_DIR}/cmake/toolchains/*.cmake)
foreach(target ${SFX_STUB_TARGETS})
  sfx_stub_file_name(${target} file)
  # The Windows and DOS builds make their stubs alone (cmake/windows_stub.cmake,
  # cmake/dos_stub.cmake) and read only the second (the test builds of their
  # stubs); given the first, CMake would warn it went unused.
  set(stub_args -DSFXSTUB_STUB_TARGET=${target} -DSFXSTUB_TESTMEM=${BUILD_TESTING})
  if(target MATCHES "^(windows|dos)-")
    set(stub_args -DSFXSTUB_TESTMEM=${BUILD_TESTING})
  endif()
  set(sub ${CMAKE_BINARY_DIR}/stubs-build/${target})
  set(stub ${CMAKE_BINARY_DIR}/stubs/${target}/${file})
  # Built every time: the sub-build's own dependency check then sees any
  # change to the stub's sources.
  ExternalProject_Add(stub_${target}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${sub}
    PREFIX ${CMAKE_BINARY_DIR}/stubs-build/${target}-ep
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchains/${target}.cmake
      -DCMAKE_BUILD_TYPE=Release
      ${stub_args}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/stubs/${target}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${sub}/${file} ${stub}
    BUILD_BYPRODUCTS ${sub}/${file}
    USES_TERMINAL_BUILD OFF)
  # A toolchain file seeds the sub-build's cache only when that cache is
  # made, so a flag changed there would never reach a build tree that
  # already has one: a change to any toolchain file starts the sub-build's
  # cache afresh.
  ExternalProject_Add_Step(stub_${target} fresh_cache
    COMMAND ${CMAKE_COMMAND} -E rm -f ${sub}/CMakeCache.txt
    DEPENDS ${SFX_TOOLCHAIN_FILES}
    DEPENDEES download
    DEPENDERS configure)
  if(target STREQUAL SFX_HOST_TARGET)
    set(SFX_HOST_STUB ${stub})
  endif()
endforeach()
add_custom_target(stubs)
foreach(target ${SFX_STUB_TARGETS})
  add_dependencies(stubs stub_${target})
endforeach()
