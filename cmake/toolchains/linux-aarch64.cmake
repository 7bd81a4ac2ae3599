# The stub for 64-bit ARM Linux: static, against musl for arm64 (Debian's
# musl-dev:arm64), cross-built with g++-aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(SFX_MUSL_TRIPLE aarch64-linux-musl)
# Instructions are four bytes, at addresses that are multiples of four.
set(SFX_MUSL_CODE_ALIGN 4)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
# Kernels of this architecture run with pages of up to 64 KiB, so segments
# are aligned for that (the linker's maximum page size). The common page
# size is set far below it: the linker may otherwise start the data segment
# on a fresh page of that size to save memory at run time, and the file
# would then carry the gap up to it (up to 64 KiB).
set(SFX_STUB_TARGET_LINK_OPTIONS -Wl,-z,common-page-size=16)
# The stub, its data included, is far smaller than a megabyte: all its code
# reaches its data with one instruction instead of two.
# No frame records either: nothing unwinds or walks the stub's stack, and
# the compiler of this processor keeps them by default.
string(APPEND CMAKE_C_FLAGS_INIT " -mcmodel=tiny -fomit-frame-pointer")
string(APPEND CMAKE_CXX_FLAGS_INIT " -mcmodel=tiny -fomit-frame-pointer")
# Optimised at the link as one program (CMakeLists.txt).
set(SFX_STUB_LTO ON)
# Block copy and fill of the stub's own, smaller than musl's for this
# processor (platform/posix_memops.cpp).
set(SFX_STUB_OWN_MEMOPS ON)
