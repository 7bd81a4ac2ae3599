# The Windows stub, in a build configured with
# cmake/toolchains/windows-x86_64.cmake:
# the same driver, stream and decoders over the Win32 platform layer, linked
# without any C runtime so that the program imports nothing but KERNEL32 and ntdll
# (platform/win32_start.cpp is its entry and holds the few block routines
# the compiler calls).

# As the host's lean flags, less -fdata-sections: with it this toolchain
# puts zero-filled storage (the buffers) into the file's initialised data.
set(SFX_WIN_FLAGS ${SFX_LEAN_FLAGS})
list(REMOVE_ITEM SFX_WIN_FLAGS -fdata-sections)
# The program is one image that imports no data: every global is reached
# directly, not through a pointer kept in case it lives in a DLL, and data
# is aligned as the ABI asks, not for vector loads.
list(APPEND SFX_WIN_FLAGS -mcmodel=small -malign-data=abi)

set(SFX_LAYER_FLAGS ${SFX_WIN_FLAGS})
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
# As in the Linux stubs: the code that runs once per member or per block,
# not per byte, is built smaller still, its short loops kept as loops. The
# stream's functions are that too: its per-byte paths are expanded in its
# callers (stream/bstream.h).
foreach(layer sfx_driver sfx_common sfx_cp437 sfx_platform_win32 sfx_stream)
  target_compile_options(${layer} PRIVATE -Oz -fno-tree-loop-distribute-patterns)
endforeach()
# The assembler pads every code section of an object to 16 bytes, one per
# function with -ffunction-sections. The driver, the stream, the decoders
# and the Win32 layer, whose functions the stub nearly all calls, keep their
# functions together instead: a few unused ones cost less than the padding
# of every used one.
foreach(layer sfx_driver sfx_common sfx_platform_win32 sfx_decode sfx_stream)
  target_compile_options(${layer} PRIVATE -fno-function-sections)
endforeach()

# Every object of the layers goes into the program as it is, the entry
# last (it is what driver/main.cpp is elsewhere).
add_library(sfx_win32_start OBJECT platform/win32_start.cpp)
target_include_directories(sfx_win32_start PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(sfx_win32_start PRIVATE ${SFX_WIN_FLAGS})
add_executable(sfxstub)
target_link_libraries(sfxstub PRIVATE sfx_driver sfx_common sfx_stream sfx_decode sfx_cp437 sfx_platform_win32
  sfx_win32_start kernel32 ntdll gcc)
# The block routines must not be recognised as themselves and turned into
# calls to themselves.
set_source_files_properties(platform/win32_start.cpp PROPERTIES
  COMPILE_OPTIONS "-ffreestanding;-fno-builtin;-fno-tree-loop-distribute-patterns")
# Big decoder tables live on the stack: libgcc's stack probe (static, from
# libgcc.a) touches each new page in order, as Windows grows a stack.
# ASLR and DEP stay on (the linker's defaults). The sections are laid out
# by platform/win32_stub.ld, three of them, and no other is let in. No time
# stamp, so that the same sources give the same bytes.
set(SFX_WIN_LINK_FLAGS -nostdlib -nostartfiles -static -s
  -Wl,-e,sfx_win32_start -Wl,--subsystem,console -Wl,--gc-sections
  -Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va
  -Wl,-T,${CMAKE_SOURCE_DIR}/platform/win32_stub.ld -Wl,--orphan-handling=error)
target_link_options(sfxstub PRIVATE ${SFX_WIN_LINK_FLAGS})
set_target_properties(sfxstub PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win32_stub.ld)
set_target_properties(sfxstub PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} OUTPUT_NAME sfxstub SUFFIX .exe)

# The test build of the Windows stub (with testing on): the same program with
# an existence test that can plant an entry right after it, as a racing
# program would (tests/support/plant_after_exists_win32.cpp).
if(SFXSTUB_TESTMEM)
  add_executable(sfxstub_plant ${CMAKE_SOURCE_DIR}/tests/support/plant_after_exists_win32.cpp)
  target_include_directories(sfxstub_plant PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(sfxstub_plant PRIVATE ${SFX_WIN_FLAGS})
  target_link_libraries(sfxstub_plant PRIVATE sfx_driver sfx_common sfx_stream sfx_decode sfx_cp437
    sfx_platform_win32 sfx_win32_start kernel32 ntdll gcc)
  target_link_options(sfxstub_plant PRIVATE ${SFX_WIN_LINK_FLAGS} -Wl,--wrap=plat_exists)
  set_target_properties(sfxstub_plant PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win32_stub.ld
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} OUTPUT_NAME sfxstub_plant SUFFIX .exe)
endif()
