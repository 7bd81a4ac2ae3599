sfx_add_test(walk_test ${CMAKE_SOURCE_DIR}/tests/unit/walk_test.cpp FAKE MAKER)
