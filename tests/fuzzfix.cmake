# Hostile input: what the fuzz targets found, and the decoders' output
# bounds against the worst streams we can build (fuzz/output_bounds.h).
sfx_add_test(fuzzfix_test ${CMAKE_SOURCE_DIR}/tests/unit/fuzzfix_test.cpp FAKE MAKER)

# The bounds tests count what reaches the output file instead of keeping it:
# the platform's write is wrapped (by its C++ symbol name) so that the
# largest cases cost no memory.
sfx_add_test(bounds_decoders_test ${CMAKE_SOURCE_DIR}/tests/unit/bounds_decoders_test.cpp FAKE)
target_link_options(bounds_decoders_test PRIVATE -Wl,--wrap=_Z10plat_writeiPKvj)
