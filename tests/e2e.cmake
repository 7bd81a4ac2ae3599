# End-to-end tests: the real stub binary, run as a separate process in a
# scratch directory of its own, through tests/support/harness.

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
