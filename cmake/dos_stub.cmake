# The DOS stub, in a build configured with cmake/toolchains/dos-i386.cmake:
# the same driver, stream and decoders (in the compact table layout of
# decode/layout.h, which SFX_TARGET_DOS selects) over the DOS platform
# layer, every object as it is, linked by platform/dos_stub.ld into
# SFXSTUB.EXE. With SFXSTUB_TESTMEM the test build SFXSTACK.EXE is made too:
# the same program, whose exit reports how deep its stack went.

set(SFX_LAYER_FLAGS ${SFX_LEAN_FLAGS})
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
# The code that runs once per member or per block is built smaller still, as
# for the other stubs.
foreach(layer sfx_driver sfx_common)
  target_compile_options(${layer} PRIVATE -Oz -fno-tree-loop-distribute-patterns)
endforeach()

set(SFX_DOS_PLATFORM_SOURCES platform/dos_start.cpp platform/dos_file.cpp platform/dos_console.cpp
  platform/dos_keyboard.cpp platform/dos_memory.cpp platform/dos_runtime.cpp)
# The block routines must not be recognised as themselves and turned into
# calls to themselves.
set_source_files_properties(platform/dos_runtime.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns")

function(sfx_add_dos_stub name)
  cmake_parse_arguments(D "STACK_REPORT" "" "" ${ARGN})
  add_library(${name}_platform OBJECT ${SFX_DOS_PLATFORM_SOURCES})
  target_include_directories(${name}_platform PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name}_platform PRIVATE ${SFX_LEAN_FLAGS} -Oz)
  if(D_STACK_REPORT)
    target_compile_definitions(${name}_platform PRIVATE SFX_DOS_STACK_REPORT=1)
  endif()
  add_executable(${name} $<TARGET_OBJECTS:sfx_stub_main>)
  target_link_libraries(${name} PRIVATE sfx_driver sfx_common sfx_stream sfx_decode ${name}_platform)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    OUTPUT_NAME ${name} SUFFIX .EXE LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/dos_stub.ld)
endfunction()

sfx_layer_library(sfx_stub_main OBJECT driver/main.cpp)
sfx_add_dos_stub(SFXSTUB)
option(SFXSTUB_TESTMEM "Also build the test build of the stub" OFF)
if(SFXSTUB_TESTMEM)
  sfx_add_dos_stub(SFXSTACK STACK_REPORT)
endif()
