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
