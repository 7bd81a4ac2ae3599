# End-to-end tests: the real stub binary, run as a separate process in a
# scratch directory of its own, through tests/support/harness.

# The stub with its free-memory figure (and allocation failures) taken from
# the environment. Everything but the memory query is the shipped code; the
# shipped stub itself reads no argument and no environment variable.
add_executable(sfxstub_testmem
  ${CMAKE_SOURCE_DIR}/driver/main.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/memory_from_env.cpp)
target_include_directories(sfxstub_testmem PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(sfxstub_testmem PRIVATE ${SFX_LEAN_FLAGS} -Os)
target_link_libraries(sfxstub_testmem PRIVATE sfxcore sfx_platform_posix_base)
set_target_properties(sfxstub_testmem PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_library(sfx_e2e_harness STATIC ${CMAKE_SOURCE_DIR}/tests/support/harness.cpp)
target_include_directories(sfx_e2e_harness PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(sfx_e2e_harness PUBLIC sfxmaker sfxcore GTest::gtest util)
# The programs every end-to-end test runs.
add_dependencies(sfx_e2e_harness sfxstub sfxstub_testmem sfxmake stubs)

file(GLOB SFX_E2E_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*_test.cpp)
foreach(src ${SFX_E2E_SOURCES})
  get_filename_component(stem ${src} NAME_WE)
  sfx_add_test(e2e_${stem} ${src} MAKER)
  target_link_libraries(e2e_${stem} PRIVATE sfx_e2e_harness)
  sfx_add_emulated_runs(e2e_${stem})
  if(SFXSTUB_SANITIZE)
    target_compile_definitions(e2e_${stem} PRIVATE SFX_E2E_SANITIZED=1)
  endif()
endforeach()
