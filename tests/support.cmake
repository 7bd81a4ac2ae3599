# tests/support: what the tests and the fuzz targets share. Included by the
# top level, so that fuzz/ links the same libraries as tests/.
#
#   sfx_platform_fake   the in-memory platform, linked in place of a real one
#   sfx_test_support    helpers over it and test data: the stub's patch area
#                       as the maker writes it, a decoder run over in-memory
#                       files, the CRC of test data, the data generators
#   sfx_test_processes  (tests only) building archives and self-extracting
#                       files, and running programs as separate processes
# In a fuzz build the first two get the fuzzer's instrumentation.
if(SFXSTUB_FUZZ)
  set(SFX_SUPPORT_FLAGS ${SFX_FUZZ_LAYER_FLAGS})
else()
  set(SFX_SUPPORT_FLAGS)
endif()

add_library(sfx_platform_fake STATIC ${CMAKE_SOURCE_DIR}/tests/support/fake_platform.cpp)
target_include_directories(sfx_platform_fake PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(sfx_platform_fake PRIVATE ${SFX_SUPPORT_FLAGS})
target_link_libraries(sfx_platform_fake PUBLIC sfx_cp437)

add_library(sfx_test_support STATIC
  ${CMAKE_SOURCE_DIR}/tests/support/stub_patch.cpp ${CMAKE_SOURCE_DIR}/tests/support/decoder_run.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/data.cpp)
target_include_directories(sfx_test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(sfx_test_support PRIVATE ${SFX_SUPPORT_FLAGS})
target_link_libraries(sfx_test_support PUBLIC sfxcore)

if(NOT BUILD_TESTING)
  return()
endif()
find_package(GTest REQUIRED)

add_library(sfx_test_processes STATIC
  ${CMAKE_SOURCE_DIR}/tests/support/files.cpp ${CMAKE_SOURCE_DIR}/tests/support/programs.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/archive_build.cpp ${CMAKE_SOURCE_DIR}/tests/support/process.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/scratch.cpp ${CMAKE_SOURCE_DIR}/tests/support/console_text.cpp)
target_include_directories(sfx_test_processes PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(sfx_test_processes PUBLIC sfx_test_support sfxmaker GTest::gtest util)
# The programs every end-to-end test runs.
sfx_add_stub_testmem()
add_dependencies(sfx_test_processes sfxstub sfxstub_testmem sfxmake stubs)
