# The stub's decoders against a frozen copy of the earlier ones, over valid,
# damaged and random members of every method (tests/legacy/). The test runs
# a few thousand; `build/diff_decoders TRIALS SEED` runs as many as wanted.
add_executable(diff_decoders ${CMAKE_SOURCE_DIR}/tests/legacy/diff_decoders.cpp
  ${CMAKE_SOURCE_DIR}/tests/legacy/legacy_decoders.cpp)
target_include_directories(diff_decoders PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(diff_decoders PRIVATE sfx_test_support sfxmaker)
sfx_link_stub_code(diff_decoders sfx_platform_fake)
set_target_properties(diff_decoders PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_test(NAME diff_decoders COMMAND diff_decoders 3000 1)
