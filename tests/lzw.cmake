# The run-length stage, the progress meter and the LZW methods 8 and 9.
sfx_add_test(rle_test ${CMAKE_SOURCE_DIR}/tests/unit/rle_test.cpp FAKE MAKER)
sfx_add_test(progress_test ${CMAKE_SOURCE_DIR}/tests/unit/progress_test.cpp FAKE)
sfx_add_test(lzw_decode_test ${CMAKE_SOURCE_DIR}/tests/unit/lzw_decode_test.cpp FAKE)
