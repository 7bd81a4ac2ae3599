# Fault sweeps over the real stub binary, through the end-to-end harness:
# full disks at many offsets, archives cut or changed between runs, hostile
# working directories and standard streams, signals at the question, and
# the descriptors the stub holds. Each also checks that nothing outside the
# run's working directory was created, changed or followed.
file(GLOB SFX_SWEEP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/sweep/*_test.cpp)
foreach(src ${SFX_SWEEP_SOURCES})
  get_filename_component(stem ${src} NAME_WE)
  sfx_add_test(sweep_${stem} ${src} MAKER)
  target_link_libraries(sweep_${stem} PRIVATE sfx_e2e_harness)
  sfx_add_emulated_runs(sweep_${stem})
endforeach()
