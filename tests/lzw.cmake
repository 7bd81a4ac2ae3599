# The run-length stage, the progress meter and the LZW methods 8 and 9.
sfx_add_test(rle_test ${CMAKE_SOURCE_DIR}/tests/unit/rle_test.cpp FAKE MAKER)
