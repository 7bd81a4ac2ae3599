# sfx_add_stub_testmem(): the test build of the POSIX stub,
# sfxstub_testmem: the shipped code but for its free-memory figure and
# allocations, taken from the environment by
# tests/support/memory_from_env.cpp, whose definitions the linker takes in
# place of platform/posix_memory.cpp's, and an existence test wrapped by
# tests/support/plant_after_exists.cpp, which can plant an entry right after
# it as a racing program would. Made by the stub's build of each Linux
# target (cmake/posix_stub.cmake) and, over the system's C library, by the
# main build (tests/support.cmake).
function(sfx_add_stub_testmem)
  add_executable(sfxstub_testmem ${CMAKE_SOURCE_DIR}/tests/support/memory_from_env.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/plant_after_exists.cpp)
  target_compile_options(sfxstub_testmem PRIVATE ${SFX_LEAN_FLAGS})
  target_link_libraries(sfxstub_testmem PRIVATE sfx_stub_main)
  sfx_link_stub_code(sfxstub_testmem sfx_platform_posix)
  target_link_options(sfxstub_testmem PRIVATE -Wl,--gc-sections -Wl,--wrap=plat_exists)
  if(SFX_STUB_LTO)
    target_link_options(sfxstub_testmem PRIVATE -fno-lto)
  endif()
  if(SFX_STUB_OWN_MEMOPS)
    target_sources(sfxstub_testmem PRIVATE ${CMAKE_SOURCE_DIR}/platform/posix_memops.cpp)
  endif()
  set_target_properties(sfxstub_testmem PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
