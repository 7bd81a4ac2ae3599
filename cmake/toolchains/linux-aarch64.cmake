# The stub for 64-bit ARM Linux: static, against musl for arm64 (Debian's
# musl-dev:arm64), cross-built with g++-aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
# Its compilers and C library: its row of cmake/targets.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
sfx_target_toolchain()
# Instructions are four bytes, at addresses that are multiples of four.
set(SFX_MUSL_CODE_ALIGN 4)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
# Kernels of this architecture run with pages of up to 64 KiB, so segments
# are aligned for that (the linker's maximum page size). The common page
# size is set far below it: the linker may otherwise start the data segment
# on a fresh page of that size to save memory at run time, and the file
# would then carry the gap up to it (up to 64 KiB).
# The stub enters at its own entry (platform/posix_start.cpp), not crt1.o's,
# whose code the link then drops.
set(SFX_STUB_TARGET_LINK_OPTIONS -Wl,-z,common-page-size=16 -Wl,-e,sfx_start)
# The stub, its data included, is far smaller than a megabyte: all its code
# reaches its data with one instruction instead of two.
# No frame records either: nothing unwinds or walks the stub's stack, and
# the compiler of this processor keeps them by default.
string(APPEND CMAKE_C_FLAGS_INIT " -mcmodel=tiny -fomit-frame-pointer")
string(APPEND CMAKE_CXX_FLAGS_INIT " -mcmodel=tiny -fomit-frame-pointer")
# The once-per-member code built smallest (cmake/posix_stub.cmake) saves
# its registers once at entry: moved onto each path that needs them, the
# saves and restores come in several copies, more bytes than they save in
# time.
set(SFX_STUB_TARGET_SMALL_OPTIONS -fno-shrink-wrap -fno-caller-saves)
# Optimised at the link as one program (cmake/posix_stub.cmake).
set(SFX_STUB_LTO ON)
# Block copy and fill of the stub's own, smaller than musl's for this
# processor (platform/posix_memops.cpp).
set(SFX_STUB_OWN_MEMOPS ON)
