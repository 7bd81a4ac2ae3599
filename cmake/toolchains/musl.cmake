# A static program against musl, built with the GNU C++ compiler of the
# target: musl's headers in place of the system's, the compiler's own
# freestanding headers behind them, and a link of musl's start files and
# libc.a alone. The stub uses nothing of the C++ runtime, so no libstdc++ is
# linked. Included by the per-target toolchain files, which set
# SFX_MUSL_TRIPLE and the compilers first (sfx_target_toolchain).
set(CMAKE_SYSTEM_NAME Linux)
set(SFX_MUSL_INCLUDE /usr/include/${SFX_MUSL_TRIPLE})
set(SFX_MUSL_LIB /usr/lib/${SFX_MUSL_TRIPLE})
if(NOT EXISTS ${SFX_MUSL_LIB}/libc.a OR NOT EXISTS ${SFX_MUSL_INCLUDE}/stdio.h)
  message(FATAL_ERROR "musl for ${SFX_MUSL_TRIPLE} is missing (${SFX_MUSL_LIB}/libc.a): "
                      "run scripts/stubs.sh, which installs it")
endif()

# The compiler checks only compile: a test link would need the rule below
# before the compiler is known.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
  OUTPUT_VARIABLE SFX_CC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
  OUTPUT_VARIABLE SFX_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)

set(SFX_MUSL_COMPILE "-nostdinc -isystem ${SFX_MUSL_INCLUDE} -isystem ${SFX_CC_INCLUDE} -fno-pie")
set(CMAKE_C_FLAGS_INIT "${SFX_MUSL_COMPILE}")
set(CMAKE_CXX_FLAGS_INIT "${SFX_MUSL_COMPILE}")
# musl's C functions each come in a section of their own, aligned for speed
# (16 bytes); aligned that way, the gaps between them would be a few hundred
# bytes of every stub. The stub links a copy of the library whose function
# sections are aligned only as the processor requires (SFX_MUSL_CODE_ALIGN,
# from the target's toolchain file); the stub build makes it
# (cmake/posix_stub.cmake). The library's assembly routines (memcpy, memset)
# keep their alignment.
set(SFX_MUSL_LIBC ${CMAKE_BINARY_DIR}/musl/libc.a)

# No crtbegin/crtend: they serve exception frames and transactional memory,
# neither of which the stub has; musl's start code runs the init arrays.
# No crti/crtn either: they frame the legacy _init and _fini sections, which
# nothing of the stub fills; without them musl calls empty ones of its own.
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> -static -no-pie -nostdlib \
${SFX_MUSL_LIB}/crt1.o <OBJECTS> -o <TARGET> <LINK_LIBRARIES> \
-Wl,--start-group ${SFX_MUSL_LIBC} ${SFX_LIBGCC} -Wl,--end-group")
set(CMAKE_C_LINK_EXECUTABLE "${CMAKE_CXX_LINK_EXECUTABLE}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
