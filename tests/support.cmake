# Shared pieces of the test build: the fake platform and GoogleTest glue.
add_library(sfx_platform_fake STATIC ${CMAKE_SOURCE_DIR}/tests/support/fake_platform.cpp)
target_include_directories(sfx_platform_fake PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(sfx_platform_fake PUBLIC sfx_cp437)
# What tests over the fake platform share: standing in for the maker's patch,
# and running a decoder over in-memory files.
add_library(sfx_test_support STATIC
  ${CMAKE_SOURCE_DIR}/tests/support/stub_patch.cpp ${CMAKE_SOURCE_DIR}/tests/support/decoder_run.cpp)
target_include_directories(sfx_test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(sfx_test_support PUBLIC sfxcore sfx_platform_fake)

# sfx_add_test(NAME SOURCES... [FAKE] [POSIX] [MAKER])
#   FAKE: link the in-memory platform; POSIX: the real one; MAKER: encoders.
function(sfx_add_test name)
  cmake_parse_arguments(T "FAKE;POSIX;MAKER" "" "" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(T_MAKER)
    target_link_libraries(${name} PRIVATE sfxmaker)
  endif()
  target_link_libraries(${name} PRIVATE sfxcore)
  if(T_FAKE)
    target_link_libraries(${name} PRIVATE sfx_test_support sfx_platform_fake)
  else()
    target_link_libraries(${name} PRIVATE sfx_platform_posix)
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SFX_BUILD_DIR=${CMAKE_BINARY_DIR}"
               ENVIRONMENT_MODIFICATION "SFX_SOURCE_DIR=set:${CMAKE_SOURCE_DIR}")
endfunction()

# The end-to-end tests run a second time against the stub of each other
# Linux target that is built, through qemu user emulation (Debian's
# qemu-user), under the target's own name as prefix and label:
# ctest -L linux-aarch64 runs them alone.
set(SFX_EMULATED_RUNS)
if(NOT SFXSTUB_SANITIZE)
  foreach(target ${SFX_STUB_TARGETS})
    if(target STREQUAL SFX_HOST_TARGET OR NOT target MATCHES "^linux-(.*)$")
      continue()
    endif()
    find_program(SFX_QEMU_${CMAKE_MATCH_1} qemu-${CMAKE_MATCH_1})
    if(SFX_QEMU_${CMAKE_MATCH_1})
      list(APPEND SFX_EMULATED_RUNS ${target})
      set(SFX_RUNNER_${target} ${SFX_QEMU_${CMAKE_MATCH_1}})
    else()
      message(STATUS "not running the end-to-end tests for ${target}: qemu-${CMAKE_MATCH_1} is missing")
    endif()
  endforeach()
endif()

# sfx_add_emulated_runs(TEST_TARGET): registers that test program's tests
# once more for every run of SFX_EMULATED_RUNS.
# What the harness is told about such a run (tests/support/harness.h): a
# file, as a test's environment takes one variable at most here.
foreach(target ${SFX_EMULATED_RUNS})
  file(WRITE ${CMAKE_BINARY_DIR}/stubs-build/${target}.run
    "SFX_STUB_DIR=${CMAKE_BINARY_DIR}/stubs-build/${target}\n"
    "SFX_STUB_TARGET=${target}\n"
    "SFX_RUNNER=${SFX_RUNNER_${target}}\n")
endforeach()

function(sfx_add_emulated_runs name)
  foreach(target ${SFX_EMULATED_RUNS})
    add_dependencies(${name} stub_${target})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${target}:"
      PROPERTIES LABELS ${target}
                 ENVIRONMENT "SFX_BUILD_DIR=${CMAKE_BINARY_DIR}"
                 ENVIRONMENT_MODIFICATION "SFX_STUB_RUN=set:${CMAKE_BINARY_DIR}/stubs-build/${target}.run")
  endforeach()
endfunction()
