# The stub for 64-bit x86 Linux: static, against musl (Debian's musl-dev).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Its compilers and C library: its row of cmake/targets.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
sfx_target_toolchain()
# Instructions of any length at any address.
set(SFX_MUSL_CODE_ALIGN 1)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
# The common page size is set far below the 4 KiB page: the linker may
# otherwise start the data segment on a fresh page to save memory at run
# time, and the file would then carry the gap up to it.
# Sections are sorted by alignment, so that the few aligned ones leave no
# gaps among the many that are not (on aarch64 the sorting costs more than
# it saves).
set(SFX_STUB_TARGET_LINK_OPTIONS -Wl,-z,common-page-size=16 -Wl,--sort-section=alignment)
# Tables and strings of the code built smallest (cmake/posix_stub.cmake)
# aligned as their type needs, not to 32 bytes for vector loads they never
# meet.
set(SFX_STUB_TARGET_SMALL_OPTIONS -malign-data=abi)
# Optimised at the link as one program (cmake/posix_stub.cmake).
set(SFX_STUB_LTO ON)
