# The stub for DOS: a real-mode MZ executable for a 386 or later, small
# model, built by the build machine's own GNU C++ compiler as 16-bit code
# (-m16) and linked by GNU ld with platform/dos_stub.ld, which writes the MZ
# header. Freestanding: no C library and no libgcc (its code is 32-bit);
# platform/dos_runtime.cpp has the few routines the code needs, and
# platform/dos_include/ their header. Only the stub is built
# (cmake/dos_stub.cmake). -mregparm=3 passes arguments in registers,
# which saves about a tenth of the code.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
# Its compilers: its row of cmake/targets.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
sfx_target_toolchain()
set(SFX_TARGET_DOS ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
  OUTPUT_VARIABLE SFX_CC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(SFX_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(SFX_DOS_COMPILE "-m16 -march=i386 -mregparm=3 -ffreestanding -nostdinc \
-isystem ${SFX_CC_INCLUDE} -isystem ${SFX_SOURCE_ROOT}/platform/dos_include -fno-pic \
-fno-stack-protector -fno-threadsafe-statics -DSFX_TARGET_DOS=1")
set(CMAKE_C_FLAGS_INIT "${SFX_DOS_COMPILE}")
set(CMAKE_CXX_FLAGS_INIT "${SFX_DOS_COMPILE}")
set(CMAKE_CXX_LINK_EXECUTABLE
  "ld -m elf_i386 -T ${SFX_SOURCE_ROOT}/platform/dos_stub.ld --gc-sections -Map <TARGET>.map \
<LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
