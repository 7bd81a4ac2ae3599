# The stub of one Linux target, in a build configured with that target's
# toolchain (cmake/toolchains/TARGET.cmake): the driver, stream and
# decoders over the POSIX platform layer, static against musl. What the
# main build's sub-build of each such target makes (cmake/stubs.cmake);
# with SFXSTUB_TESTMEM also the test build of the stub.

# A stub whose toolchain file asks for it (SFX_STUB_LTO) is optimised as one
# program at its link: calls across the layers are expanded or dropped
# where that makes it smaller. The objects also keep their ordinary code,
# for the test build of the stub, which is linked without: it replaces a
# platform call by the linker's --wrap, which a link-time optimiser would
# bypass.
if(SFX_STUB_LTO)
  add_compile_options(-flto=auto -ffat-lto-objects)
endif()
set(SFX_LAYER_FLAGS ${SFX_LEAN_FLAGS})
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/stub_testmem.cmake)

# The stub's link: only what it calls, nothing the file need not carry.
set(SFX_STUB_LINK_FLAGS -s -Wl,--gc-sections -Wl,--as-needed
    -Wl,--build-id=none -Wl,-z,norelro -Wl,--hash-style=gnu
    -Wl,-z,noseparate-code -Wl,-z,now)
function(sfx_drop_what_no_loader_reads target)
  # The toolchain's version string and the section table (which only
  # linkers and debuggers read) are of no use in a stub that every
  # self-extracting file carries.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_STRIP} --remove-section=.comment $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}>
            -P ${CMAKE_SOURCE_DIR}/cmake/drop_section_headers.cmake)
endfunction()

# The code that runs once per member or per block, not per byte, is built
# smaller still, and its short loops over names and messages stay loops
# rather than become calls of the C library's routines for long strings.
# The stream's functions are such code too (its per-byte paths are
# expanded in its callers, stream/bstream.h); the decoders keep their
# flags. The target's toolchain file may add its own
# (SFX_STUB_TARGET_SMALL_OPTIONS).
foreach(layer sfx_driver sfx_common sfx_cp437 sfx_platform_posix sfx_stream)
  target_compile_options(${layer} PRIVATE -Oz -fno-tree-loop-distribute-patterns
                         ${SFX_STUB_TARGET_SMALL_OPTIONS})
endforeach()
# The process start of its own (platform/posix_start.cpp), in place of
# the C library's. Not in the test build: its allocations from the
# environment's figures go through the library's malloc, which needs the
# library's start-up.
add_executable(sfxstub)
target_link_libraries(sfxstub PRIVATE sfx_stub_main)
add_library(sfx_posix_start OBJECT platform/posix_start.cpp)
target_include_directories(sfx_posix_start PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(sfx_posix_start PRIVATE ${SFX_LEAN_FLAGS} -Oz)
target_link_libraries(sfxstub PRIVATE sfx_posix_start)
sfx_link_stub_code(sfxstub sfx_platform_posix)
if(SFX_STUB_OWN_MEMOPS)
  target_sources(sfxstub PRIVATE platform/posix_memops.cpp)
  set_source_files_properties(platform/posix_memops.cpp PROPERTIES
    COMPILE_OPTIONS "${SFX_LEAN_FLAGS};-Oz;-fno-lto;-ffreestanding;-fno-tree-loop-distribute-patterns")
endif()
# Link options of the target's own, from its toolchain file (read anew
# at every configure, unlike the cached flags).
target_link_options(sfxstub PRIVATE ${SFX_STUB_LINK_FLAGS} ${SFX_STUB_TARGET_LINK_OPTIONS})
if(SFX_STUB_LTO)
  target_link_options(sfxstub PRIVATE -flto=auto)
endif()
sfx_drop_what_no_loader_reads(sfxstub)
option(SFXSTUB_TESTMEM "Also build the test build of the stub" OFF)
if(SFXSTUB_TESTMEM)
  sfx_add_stub_testmem()
endif()
# musl's library as the stub links it (cmake/toolchains/musl.cmake).
if(SFX_MUSL_LIBC)
  get_filename_component(dir ${SFX_MUSL_LIBC} DIRECTORY)
  add_custom_command(OUTPUT ${SFX_MUSL_LIBC}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_OBJCOPY} --set-section-alignment ".text.*=${SFX_MUSL_CODE_ALIGN}"
            ${SFX_MUSL_LIB}/libc.a ${SFX_MUSL_LIBC}
    DEPENDS ${SFX_MUSL_LIB}/libc.a
    COMMENT "")
  add_custom_target(sfx_musl_libc DEPENDS ${SFX_MUSL_LIBC})
  foreach(stub sfxstub sfxstub_testmem)
    if(TARGET ${stub})
      add_dependencies(${stub} sfx_musl_libc)
      set_property(TARGET ${stub} APPEND PROPERTY LINK_DEPENDS ${SFX_MUSL_LIBC})
    endif()
  endforeach()
endif()
