# The main build, of the machine that builds: sfxmake, the stub of every
# target (each a sub-build, cmake/stubs.cmake), the tests, the benchmarks,
# the fuzz targets and the package.

# Everything built with the sanitizers (the stubs of build/stubs/ not).
if(SFXSTUB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The stated invariants are checked too (SFX_ASSERT, common/attributes.h).
  add_compile_definitions(SFX_CHECK_INVARIANTS)
endif()

# Calls through the global offset table save a dynamic loader's work (the
# static stubs have none, and call directly).
list(APPEND SFX_LEAN_FLAGS -fno-plt)

# The fuzz build instruments the stub's code for libFuzzer and runs it under
# AddressSanitizer and UndefinedBehaviorSanitizer (fuzz/CMakeLists.txt); its
# libraries are otherwise those of every build.
if(SFXSTUB_FUZZ)
  include(fuzz/flags.cmake)
  set(SFX_LAYER_FLAGS ${SFX_FUZZ_LAYER_FLAGS})
else()
  set(SFX_LAYER_FLAGS ${SFX_LEAN_FLAGS})
endif()
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/stub_testmem.cmake)

# A console that discards all, linked by the benchmarks in place of the
# POSIX one: they measure decoding, not terminal output.
add_library(sfx_null_console OBJECT platform/null_console.cpp)
target_include_directories(sfx_null_console PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(sfx_null_console PRIVATE ${SFX_LEAN_FLAGS})

# Before the stubs: their sub-builds make the test build of the stub only
# when testing is on, and a first configure must already know that.
include(CTest)

# The stubs of every target, static, into build/stubs/TARGET/.
include(${CMAKE_CURRENT_LIST_DIR}/stubs.cmake)

# build/sfxstub is the stub of the machine that builds: the static one of
# build/stubs/. Under the sanitizers it is instead linked here, with the
# system's C library, so that the end-to-end tests run sanitized code.
if(SFXSTUB_SANITIZE)
  # The process start of its own (platform/posix_start.cpp), in place of
  # the C library's. Not in the test build: its allocations from the
  # environment's figures go through the library's malloc, which needs the
  # library's start-up.
  add_library(sfx_posix_start OBJECT platform/posix_start.cpp)
  target_include_directories(sfx_posix_start PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(sfx_posix_start PRIVATE ${SFX_LEAN_FLAGS} -Oz)
  add_executable(sfxstub)
  target_link_libraries(sfxstub PRIVATE sfx_stub_main sfx_posix_start)
  sfx_link_stub_code(sfxstub sfx_platform_posix)
else()
  add_custom_target(sfxstub ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${SFX_HOST_STUB} ${CMAKE_BINARY_DIR}/sfxstub
    BYPRODUCTS ${CMAKE_BINARY_DIR}/sfxstub
    COMMENT "")
  add_dependencies(sfxstub stub_${SFX_HOST_TARGET})
endif()

add_subdirectory(maker)

# What tests and fuzz targets share: the in-memory platform and the helpers
# of tests/support.
if(BUILD_TESTING OR SFXSTUB_FUZZ)
  include(tests/support.cmake)
endif()
if(BUILD_TESTING)
  add_subdirectory(tests)
endif()
if(SFXSTUB_BENCH AND NOT SFXSTUB_SANITIZE AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
if(SFXSTUB_FUZZ)
  add_subdirectory(fuzz)
endif()

# Installation and the Debian package.
include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake OPTIONAL)
