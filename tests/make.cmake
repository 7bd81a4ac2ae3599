# sfxmake's command line, run as a separate process, and the installed and
# packaged programs.
sfx_add_test(make_test
  ${CMAKE_SOURCE_DIR}/tests/make/make_support.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/create_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/make/archive_test.cpp
  MAKER)
add_dependencies(make_test sfxmake sfxstub)
