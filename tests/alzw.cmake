# The adaptive LZW method 10: decoder, encoder, and the maker's choice of
# the smallest method.
sfx_add_test(alzw_decode_test ${CMAKE_SOURCE_DIR}/tests/unit/alzw_decode_test.cpp FAKE)
sfx_add_test(alzw_encode_test ${CMAKE_SOURCE_DIR}/tests/unit/alzw_encode_test.cpp FAKE MAKER)
# The samples are found through a path built in: the source directory is not
# always in the tests' environment.
target_compile_definitions(alzw_encode_test PRIVATE SFX_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
sfx_add_test(best_test ${CMAKE_SOURCE_DIR}/tests/unit/best_test.cpp FAKE MAKER)
target_compile_definitions(best_test PRIVATE SFX_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/samples")
