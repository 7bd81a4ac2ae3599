# The real stub under valgrind's memcheck (skipped when valgrind is missing,
# and in the sanitizer build, whose stub cannot run under it). valgrind is
# Debian's package of that name.
sfx_add_test(memcheck_test ${CMAKE_SOURCE_DIR}/tests/sweep/valgrind_memcheck.cpp MAKER)
target_link_libraries(memcheck_test PRIVATE sfx_e2e_harness)
if(SFXSTUB_SANITIZE)
  target_compile_definitions(memcheck_test PRIVATE SFX_MEMCHECK_SANITIZED=1)
endif()
