# The stub for 32-bit x86 Linux (i686 and later): static, against musl for
# i386 (Debian's musl-dev:i386), cross-built with g++-i686-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(SFX_MUSL_TRIPLE i386-linux-musl)
# Instructions of any length at any address.
set(SFX_MUSL_CODE_ALIGN 1)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
# See linux-x86_64.cmake for the common page size.
set(SFX_STUB_TARGET_LINK_OPTIONS -Wl,-z,common-page-size=16)
# The stack kept aligned to 4 bytes, as the processor needs, not 16: the
# stub has no SSE code, whose aligned loads would need more.
set(SFX_STUB_TARGET_SMALL_OPTIONS -mpreferred-stack-boundary=2)
# musl enters the kernel here through the vDSO's entry, whose address its
# start-up keeps behind the thread pointer: the stub keeps that start-up.
set(SFX_STUB_LIBRARY_START ON)
# Optimised at the link as one program (CMakeLists.txt).
set(SFX_STUB_LTO ON)
