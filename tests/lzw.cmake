# The run-length stage, the progress meter and the LZW methods 8 and 9.
sfx_add_test(rle_test ${CMAKE_SOURCE_DIR}/tests/unit/rle_test.cpp FAKE MAKER)
sfx_add_test(progress_test ${CMAKE_SOURCE_DIR}/tests/unit/progress_test.cpp FAKE)
sfx_add_test(lzw_decode_test ${CMAKE_SOURCE_DIR}/tests/unit/lzw_decode_test.cpp FAKE)
# The compress tests run Debian's `compress` (package ncompress) when it is
# in PATH, and skip otherwise.
sfx_add_test(lzw_roundtrip_test ${CMAKE_SOURCE_DIR}/tests/unit/lzw_roundtrip_test.cpp FAKE MAKER)
sfx_add_test(lzw_extract_test ${CMAKE_SOURCE_DIR}/tests/unit/lzw_extract_test.cpp FAKE MAKER)

# The decoder's tables are uninitialised stack storage: only the entries that
# a member has made may ever be read. Memcheck sees a read of any other as a
# use of an uninitialised value, which the address sanitizer cannot.
find_program(SFX_VALGRIND valgrind)
if(SFX_VALGRIND AND NOT SFXSTUB_SANITIZE)
  add_test(NAME lzw_decode_memcheck
    COMMAND ${SFX_VALGRIND} --error-exitcode=9 -q $<TARGET_FILE:lzw_decode_test>
            --gtest_filter=-LzwDecode.LongestStringsFitTheStack)
endif()
