# sfxmake's command line, run as a separate process, and the installed and
# packaged programs.
sfx_add_test(make_test
  ${CMAKE_SOURCE_DIR}/tests/make/make_support.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/create_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/archive_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/extract_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/names_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/targets_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/dos_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/scale_test.cpp
  MAKER)
target_link_libraries(make_test PRIVATE sfx_test_processes)
add_dependencies(make_test sfxmake sfxstub stubs)
# Changes an input under sfxmake's feet, between two of its reads.
add_library(sfx_change_preload SHARED ${CMAKE_SOURCE_DIR}/tests/make/change_preload.cpp)
target_link_libraries(sfx_change_preload PRIVATE dl)
target_compile_definitions(make_test PRIVATE SFX_CHANGE_PRELOAD="$<TARGET_FILE:sfx_change_preload>")
add_dependencies(make_test sfx_change_preload)
if(SFXSTUB_SANITIZE)
  target_compile_definitions(make_test PRIVATE SFX_E2E_SANITIZED=1)
endif()

# Man pages, installation and the Debian package, as shell scripts. Exit
# status 77 is a skip, for a machine without the tool a script needs.
add_test(NAME make_man_pages
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/make/man_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
          ${PROJECT_VERSION})
add_test(NAME make_install
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/make/install_test.sh ${CMAKE_BINARY_DIR})
add_test(NAME make_debian_package
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/make/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
          ${CMAKE_SOURCE_DIR})
# A fresh configure and build of the stubs, in a scratch directory.
add_test(NAME make_first_build_quiet
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/make/configure_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(make_man_pages make_install make_debian_package PROPERTIES SKIP_RETURN_CODE 77)

# sfxmake once more, with the hooks of tests/make/extract_hooks.cpp wrapped
# around its looks at names and its renames: for the races and signals that
# extract must survive. Built from sfxmake's own sources and options.
get_target_property(sfxmake_dir sfxmake SOURCE_DIR)
get_target_property(sfxmake_sources sfxmake SOURCES)
set(sfxmake_hooked_sources)
foreach(src ${sfxmake_sources})
  if(NOT IS_ABSOLUTE ${src})
    set(src ${sfxmake_dir}/${src})
  endif()
  list(APPEND sfxmake_hooked_sources ${src})
endforeach()
add_executable(sfxmake_hooked ${sfxmake_hooked_sources} ${CMAKE_SOURCE_DIR}/tests/make/extract_hooks.cpp)
foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES LINK_OPTIONS)
  get_target_property(value sfxmake ${property})
  if(value)
    set_property(TARGET sfxmake_hooked PROPERTY ${property} ${value})
  endif()
endforeach()
target_link_libraries(sfxmake_hooked PRIVATE sfxmaker)
sfx_link_stub_code(sfxmake_hooked sfx_platform_posix)
target_link_options(sfxmake_hooked PRIVATE -Wl,--wrap=fstatat -Wl,--wrap=renameat -Wl,--wrap=renameat2
  -Wl,--wrap=rename)
set_target_properties(sfxmake_hooked PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(make_test sfxmake_hooked)
