# End-to-end tests: the real stub binary, run as a separate process in a
# scratch directory of its own, through tests/support/harness.

file(GLOB SFX_E2E_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*_test.cpp)
sfx_add_harness_tests(e2e ${SFX_E2E_SOURCES})
