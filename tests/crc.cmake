sfx_add_test(crc_test ${CMAKE_SOURCE_DIR}/tests/unit/crc_test.cpp FAKE MAKER)
