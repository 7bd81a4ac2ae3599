# Fault sweeps over the real stub binary, through the end-to-end harness:
# full disks at many offsets, archives cut or changed between runs, hostile
# working directories and standard streams, signals at the question, and
# the descriptors the stub holds. Each also checks that nothing outside the
# run's working directory was created, changed or followed.
file(GLOB SFX_SWEEP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/sweep/*_test.cpp)
sfx_add_harness_tests(sweep ${SFX_SWEEP_SOURCES})

# The real stub under valgrind's memcheck (skipped when valgrind is missing,
# and in the sanitizer build, whose stub cannot run under it). valgrind is
# Debian's package of that name.
sfx_add_test(memcheck_test ${CMAKE_SOURCE_DIR}/tests/sweep/valgrind_memcheck.cpp MAKER)
target_link_libraries(memcheck_test PRIVATE sfx_test_processes)
if(SFXSTUB_SANITIZE)
  target_compile_definitions(memcheck_test PRIVATE SFX_MEMCHECK_SANITIZED=1)
endif()
