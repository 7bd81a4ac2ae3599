# The stub for 64-bit Windows, cross-built with mingw-w64 (Debian's
# g++-mingw-w64-x86-64). Without the main build:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/windows-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Its compilers: its row of cmake/targets.cmake; its other tools and its
# system's files go by the compiler's prefix.
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
sfx_target_toolchain()
string(REGEX REPLACE "-g\\+\\+$" "" SFX_MINGW_PREFIX ${CMAKE_CXX_COMPILER})
set(CMAKE_RC_COMPILER ${SFX_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SFX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
