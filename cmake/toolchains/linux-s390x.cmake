# The stub for IBM Z Linux (64-bit, big-endian): static, against musl for
# s390x (Debian's musl-dev:s390x), cross-built with g++-s390x-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR s390x)
# Its compilers and C library: its row of cmake/targets.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
sfx_target_toolchain()
# Instructions are two, four or six bytes, at even addresses.
set(SFX_MUSL_CODE_ALIGN 2)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
# See linux-x86_64.cmake for the common page size.
set(SFX_STUB_TARGET_LINK_OPTIONS -Wl,-z,common-page-size=16)
# Optimised at the link as one program (cmake/posix_stub.cmake).
set(SFX_STUB_LTO ON)
