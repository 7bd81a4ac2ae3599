# Unit tests of the stream layer, the POSIX file services and the driver's
# start-up and header logic.

# Over real files. The link wraps the platform's read, write and move (by
# their C++ symbol names) so that the test can log every call the stream
# makes and still hand it on to the real descriptor.
sfx_add_test(stream_test ${CMAKE_SOURCE_DIR}/tests/unit/stream_test.cpp POSIX)
target_link_options(stream_test PRIVATE
  -Wl,--wrap=_Z9plat_readiPvj -Wl,--wrap=_Z10plat_writeiPKvj -Wl,--wrap=_Z9plat_seekil)

sfx_add_test(platform_file_test ${CMAKE_SOURCE_DIR}/tests/unit/platform_file_test.cpp POSIX)

# Local time by TZ, against the system's C library and tzdata.
sfx_add_test(localtime_test ${CMAKE_SOURCE_DIR}/tests/unit/localtime_test.cpp POSIX)

# Start-up, read_header and the walk, over the in-memory platform.
sfx_add_test(driver_test ${CMAKE_SOURCE_DIR}/tests/unit/driver_test.cpp FAKE)

# The PC character set's table and the maker's name conversion.
sfx_add_test(cp437_test ${CMAKE_SOURCE_DIR}/tests/unit/cp437_test.cpp MAKER)
