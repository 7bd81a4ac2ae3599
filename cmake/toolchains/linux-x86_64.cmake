# The stub for 64-bit x86 Linux: static, against musl (Debian's musl-dev).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(SFX_MUSL_TRIPLE x86_64-linux-musl)
# Instructions of any length at any address.
set(SFX_MUSL_CODE_ALIGN 1)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
