# The run-length stage, the progress meter and the LZW methods 8 and 9.
sfx_add_test(rle_test ${CMAKE_SOURCE_DIR}/tests/unit/rle_test.cpp FAKE MAKER)
sfx_add_test(progress_test ${CMAKE_SOURCE_DIR}/tests/unit/progress_test.cpp FAKE)
sfx_add_test(lzw_decode_test ${CMAKE_SOURCE_DIR}/tests/unit/lzw_decode_test.cpp FAKE)
# The compress tests run Debian's `compress` (package ncompress) when it is
# in PATH, and skip otherwise.
sfx_add_test(lzw_roundtrip_test ${CMAKE_SOURCE_DIR}/tests/unit/lzw_roundtrip_test.cpp FAKE MAKER)
sfx_add_test(lzw_extract_test ${CMAKE_SOURCE_DIR}/tests/unit/lzw_extract_test.cpp FAKE MAKER)
