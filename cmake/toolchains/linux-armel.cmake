# The stub for 32-bit ARM Linux without the ARMv7 instructions (ARMv5 and
# ARMv6: Raspberry Pi 1 and Zero, older boards), whose musl for armhf does
# not run there: static, against musl for armel (Debian's musl-dev:armel),
# cross-built with g++-arm-linux-gnueabi.
set(CMAKE_SYSTEM_PROCESSOR arm)
# Its compilers and C library: its row of cmake/targets.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
sfx_target_toolchain()
# ARM instructions are four bytes, at addresses that are multiples of four.
set(SFX_MUSL_CODE_ALIGN 4)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
# See linux-x86_64.cmake for the common page size.
set(SFX_STUB_TARGET_LINK_OPTIONS -Wl,-z,common-page-size=16)
# The code built smallest (cmake/posix_stub.cmake), which runs once per
# member or block, in Thumb's two-byte instructions, which every ARMv5TE and
# later runs beside ARM code; the stream and the decoders stay ARM code for
# speed.
set(SFX_STUB_TARGET_SMALL_OPTIONS -mthumb)
