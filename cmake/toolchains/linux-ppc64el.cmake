# The stub for 64-bit little-endian POWER Linux (POWER8 and later): static,
# against musl for ppc64el (Debian's musl-dev:ppc64el), cross-built with
# g++-powerpc64le-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
# Its compilers and C library: its row of cmake/targets.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
sfx_target_toolchain()
# Instructions are four bytes, at addresses that are multiples of four.
set(SFX_MUSL_CODE_ALIGN 4)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
# Kernels of this architecture run with 64 KiB pages; see linux-aarch64.cmake
# for the common page size.
set(SFX_STUB_TARGET_LINK_OPTIONS -Wl,-z,common-page-size=16)
# Optimised at the link as one program (cmake/posix_stub.cmake).
set(SFX_STUB_LTO ON)
