# sfxmake's command line, run as a separate process, and the installed and
# packaged programs.
sfx_add_test(make_test
  ${CMAKE_SOURCE_DIR}/tests/make/make_support.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/create_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/archive_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/names_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/targets_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/dos_test.cpp
  MAKER)
target_link_libraries(make_test PRIVATE sfx_test_processes)
add_dependencies(make_test sfxmake sfxstub stubs)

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
