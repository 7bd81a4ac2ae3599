# The stub for 32-bit x86 Linux (i686 and later): static, against musl for
# i386 (Debian's musl-dev:i386), cross-built with g++-i686-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR i686)
# Its compilers and C library: its row of cmake/targets.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
sfx_target_toolchain()
# Instructions of any length at any address.
set(SFX_MUSL_CODE_ALIGN 1)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
# See linux-x86_64.cmake for the common page size and the sections sorted
# by alignment.
set(SFX_STUB_TARGET_LINK_OPTIONS -Wl,-z,common-page-size=16 -Wl,--sort-section=alignment)
# The stack kept aligned to 4 bytes, as the processor needs, not 16: the
# stub has no SSE code, whose aligned loads would need more. Likewise the
# tables and strings of the code built smallest, aligned as their type
# needs (see linux-x86_64.cmake).
set(SFX_STUB_TARGET_SMALL_OPTIONS -mpreferred-stack-boundary=2 -malign-data=abi)
# No frame pointer: nothing unwinds or walks the stub's stack, and the
# compiler of this processor keeps one by default, a register of the
# seven lost to every function.
string(APPEND CMAKE_C_FLAGS_INIT " -fomit-frame-pointer")
string(APPEND CMAKE_CXX_FLAGS_INIT " -fomit-frame-pointer")
# Optimised at the link as one program (cmake/posix_stub.cmake).
set(SFX_STUB_LTO ON)
