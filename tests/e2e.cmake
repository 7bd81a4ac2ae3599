# End-to-end tests: the real stub binary, run as a separate process in a
# scratch directory of its own, through tests/support/harness.

file(GLOB SFX_E2E_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*_test.cpp)
sfx_add_harness_tests(e2e ${SFX_E2E_SOURCES})

# A kernel without utimensat_time64, for tests/e2e/native32_test.cpp.
add_executable(no_time64 ${CMAKE_SOURCE_DIR}/tests/support/no_time64.cpp)
set_target_properties(no_time64 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(e2e_native32_test no_time64)
