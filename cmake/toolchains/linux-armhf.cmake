# The stub for 32-bit ARM Linux with hardware floating point (ARMv7,
# Raspberry Pi OS 32-bit and most ARM boards since): static, against musl
# for armhf (Debian's musl-dev:armhf), cross-built with
# g++-arm-linux-gnueabihf.
set(CMAKE_SYSTEM_PROCESSOR arm)
# Its compilers and C library: its row of cmake/targets.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
sfx_target_toolchain()
# Thumb-2 instructions are two bytes apart, but musl's code loads its
# constants relative to the program counter from words that must be four
# bytes aligned: at 2 mod 4 its start-up code faults.
set(SFX_MUSL_CODE_ALIGN 4)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
# See linux-x86_64.cmake for the common page size.
set(SFX_STUB_TARGET_LINK_OPTIONS -Wl,-z,common-page-size=16)
