# tests/unit: one program per piece of the stub and the maker, over the
# in-memory platform (FAKE) or real files (POSIX).

# Over real files. The link wraps the platform's read, write and move (by
# their names) so that the test can log every call the stream
# makes and still hand it on to the real descriptor.
sfx_add_test(stream_test ${CMAKE_SOURCE_DIR}/tests/unit/stream_test.cpp POSIX)
target_link_libraries(stream_test PRIVATE sfx_test_processes)
target_link_options(stream_test PRIVATE
  -Wl,--wrap=plat_read -Wl,--wrap=plat_write -Wl,--wrap=plat_seek)

sfx_add_test(platform_file_test ${CMAKE_SOURCE_DIR}/tests/unit/platform_file_test.cpp POSIX)
target_link_libraries(platform_file_test PRIVATE sfx_test_processes)

# Local time by TZ, against the system's C library and tzdata.
sfx_add_test(localtime_test ${CMAKE_SOURCE_DIR}/tests/unit/localtime_test.cpp POSIX)
target_link_libraries(localtime_test PRIVATE sfx_test_processes)

# Start-up, read_header and the walk, over the in-memory platform.
sfx_add_test(driver_test ${CMAKE_SOURCE_DIR}/tests/unit/driver_test.cpp FAKE MAKER)
target_link_libraries(driver_test PRIVATE sfx_test_processes)

# The PC character set's table and the maker's name conversion.
sfx_add_test(cp437_test ${CMAKE_SOURCE_DIR}/tests/unit/cp437_test.cpp MAKER)
# The DOS 8.3 names given to names too long for a member.
sfx_add_test(short_names_test ${CMAKE_SOURCE_DIR}/tests/unit/short_names_test.cpp MAKER)

# The CRC-16, and the stored copy (methods 1 and 2).
sfx_add_test(crc_test ${CMAKE_SOURCE_DIR}/tests/unit/crc_test.cpp FAKE)
sfx_add_test(stored_test ${CMAKE_SOURCE_DIR}/tests/unit/stored_test.cpp FAKE MAKER)

# The run-length stage, the progress meter and the LZW methods 8 and 9.
sfx_add_test(rle_test ${CMAKE_SOURCE_DIR}/tests/unit/rle_test.cpp FAKE MAKER)
sfx_add_test(progress_test ${CMAKE_SOURCE_DIR}/tests/unit/progress_test.cpp FAKE)
sfx_add_test(lzw_decode_test ${CMAKE_SOURCE_DIR}/tests/unit/lzw_decode_test.cpp FAKE)
# The compress tests run Debian's `compress` (package ncompress) when it is
# in PATH, and skip otherwise.
sfx_add_test(lzw_roundtrip_test ${CMAKE_SOURCE_DIR}/tests/unit/lzw_roundtrip_test.cpp FAKE MAKER)
target_link_libraries(lzw_roundtrip_test PRIVATE sfx_test_processes)
# Whole runs of the stub over members of methods 8, 9 and 10. The samples
# are found through a path built in: the source directory is not always in
# the tests' environment.
sfx_add_test(lzw_extract_test ${CMAKE_SOURCE_DIR}/tests/unit/lzw_extract_test.cpp FAKE MAKER)
target_compile_definitions(lzw_extract_test PRIVATE SFX_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")

# The decoder's tables are uninitialised stack storage: only the entries that
# a member has made may ever be read. Memcheck sees a read of any other as a
# use of an uninitialised value, which the address sanitizer cannot.
find_program(SFX_VALGRIND valgrind)
if(SFX_VALGRIND AND NOT SFXSTUB_SANITIZE)
  add_test(NAME lzw_decode_memcheck
    COMMAND ${SFX_VALGRIND} --error-exitcode=9 -q $<TARGET_FILE:lzw_decode_test>
            --gtest_filter=-LzwDecode.LongestStringsFitTheStack)
endif()

# The adaptive LZW method 10: decoder, encoder, and the maker's choice of
# the smallest method.
sfx_add_test(alzw_decode_test ${CMAKE_SOURCE_DIR}/tests/unit/alzw_decode_test.cpp FAKE)
sfx_add_test(alzw_encode_test ${CMAKE_SOURCE_DIR}/tests/unit/alzw_encode_test.cpp FAKE MAKER)
# The encoders fed block by block, against the whole input in one go.
sfx_add_test(encode_stream_test ${CMAKE_SOURCE_DIR}/tests/unit/encode_stream_test.cpp FAKE MAKER)
sfx_add_test(best_test ${CMAKE_SOURCE_DIR}/tests/unit/best_test.cpp FAKE MAKER)
target_compile_definitions(best_test PRIVATE SFX_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
# The maker's member headers and DOS dates.
sfx_add_test(pack_test ${CMAKE_SOURCE_DIR}/tests/unit/pack_test.cpp MAKER)

# Hostile input: what the fuzz targets found, and the decoders' output
# bounds against the worst streams we can build (fuzz/output_bounds.h).
sfx_add_test(fuzzfix_test ${CMAKE_SOURCE_DIR}/tests/unit/fuzzfix_test.cpp FAKE MAKER)

# The bounds tests count what reaches the output file instead of keeping it:
# the platform's write is wrapped so that the largest cases cost no memory.
sfx_add_test(bounds_decoders_test ${CMAKE_SOURCE_DIR}/tests/unit/bounds_decoders_test.cpp FAKE)
target_link_options(bounds_decoders_test PRIVATE -Wl,--wrap=plat_write)

# What of the DOS stub can be checked here: its compiler helpers and the
# names DOS keeps.
sfx_add_test(dos_rules_test ${CMAKE_SOURCE_DIR}/tests/unit/dos_rules_test.cpp FAKE)

# The layers include one way only (cmake/layers.cmake).
add_test(NAME Layers.IncludeOnlyTheLayersBelow
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/include_graph.sh --check)
