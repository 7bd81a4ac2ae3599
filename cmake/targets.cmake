# Every target there is, one row each, in the order sfxmake lists them:
# what the main build, its tests and sfxmake know of a target without
# building for it. How its stub is built (processor, flags, link) is its
# toolchain file's, cmake/toolchains/NAME.cmake, which takes its compiler
# and C library from its row (sfx_target_toolchain); the code that knows
# its system is its platform layer in platform/.
#
# sfx_target(NAME BUILD FILE COMPILER MUSL [HOST MACHINES] [BUILT_ON MACHINES]
#            [QEMU EMULATOR])
#   NAME      as --target takes it; also the name of its toolchain file and
#             of its stub's directory, build/stubs/NAME/
#   BUILD     how its stub is built: cmake/BUILD_stub.cmake (posix, windows,
#             dos)
#   FILE      its stub's file name
#   COMPILER  its C++ compiler; the C compiler is the same name ending in gcc
#   MUSL      the musl whose libc.a the stub links (/usr/lib/MUSL), or -
#   HOST      the build machines (a pattern of CMAKE_HOST_SYSTEM_PROCESSOR)
#             whose own target it is: its stub is build/sfxstub, and the
#             target sfxmake builds for without --target
#   BUILT_ON  the only build machines that can build it, when not all
#   QEMU      the qemu-user emulator its end-to-end tests run under on any
#             other machine
#
# Defines SFX_ALL_STUB_TARGETS, the names in order, and for each
# SFX_TARGET_<NAME>_<FIELD> of every field above. Read by the main build and
# by every toolchain file, and so by try_compile too: plain commands only.

set(SFX_TARGET_FIELDS BUILD FILE COMPILER MUSL HOST BUILT_ON QEMU)
set(SFX_ALL_STUB_TARGETS)

function(sfx_target name build file compiler musl)
  cmake_parse_arguments(T "" "HOST;BUILT_ON;QEMU" "" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "target ${name}: unknown fields ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(musl STREQUAL "-")
    set(musl "")
  endif()
  set(T_BUILD ${build})
  set(T_FILE ${file})
  set(T_COMPILER ${compiler})
  set(T_MUSL ${musl})
  foreach(field ${SFX_TARGET_FIELDS})
    set(SFX_TARGET_${name}_${field} "${T_${field}}" PARENT_SCOPE)
  endforeach()
  set(SFX_ALL_STUB_TARGETS ${SFX_ALL_STUB_TARGETS} ${name} PARENT_SCOPE)
endfunction()

#          name           build   file        compiler                  musl
sfx_target(linux-x86_64   posix   sfxstub     g++                       x86_64-linux-musl
           HOST "x86_64|AMD64|amd64")
sfx_target(linux-aarch64  posix   sfxstub     aarch64-linux-gnu-g++     aarch64-linux-musl
           HOST "aarch64|arm64" QEMU qemu-aarch64)
sfx_target(linux-armhf    posix   sfxstub     arm-linux-gnueabihf-g++   arm-linux-musleabihf
           QEMU qemu-arm)
sfx_target(linux-armel    posix   sfxstub     arm-linux-gnueabi-g++     arm-linux-musleabi
           QEMU qemu-arm)
sfx_target(linux-i386     posix   sfxstub     i686-linux-gnu-g++        i386-linux-musl
           QEMU qemu-i386)
sfx_target(linux-ppc64el  posix   sfxstub     powerpc64le-linux-gnu-g++ powerpc64le-linux-musl
           QEMU qemu-ppc64le)
sfx_target(linux-s390x    posix   sfxstub     s390x-linux-gnu-g++       s390x-linux-musl
           QEMU qemu-s390x)
# No C library at all: the stub imports KERNEL32 and ntdll alone.
sfx_target(windows-x86_64 windows sfxstub.exe x86_64-w64-mingw32-g++    -)
# The build machine's own g++ makes 16-bit x86 code (-m16).
sfx_target(dos-i386       dos     SFXSTUB.EXE g++                       -
           BUILT_ON "x86_64|AMD64|amd64|i.86")

# sfx_target_toolchain(): in a toolchain file, cmake/toolchains/NAME.cmake,
# the target NAME's compilers and C library from its row, and the target's
# name and build for the top CMakeLists.txt (SFX_STUB_TARGET,
# SFX_STUB_BUILD), which then builds that stub alone.
function(sfx_target_toolchain)
  get_filename_component(name ${CMAKE_CURRENT_LIST_FILE} NAME_WE)
  if(NOT name IN_LIST SFX_ALL_STUB_TARGETS)
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: no target ${name} in cmake/targets.cmake")
  endif()
  set(cxx ${SFX_TARGET_${name}_COMPILER})
  string(REGEX REPLACE "g\\+\\+$" "gcc" cc ${cxx})
  set(CMAKE_CXX_COMPILER ${cxx} PARENT_SCOPE)
  set(CMAKE_C_COMPILER ${cc} PARENT_SCOPE)
  set(SFX_MUSL_TRIPLE "${SFX_TARGET_${name}_MUSL}" PARENT_SCOPE)
  set(SFX_STUB_TARGET ${name} PARENT_SCOPE)
  set(SFX_STUB_BUILD ${SFX_TARGET_${name}_BUILD} PARENT_SCOPE)
endfunction()
