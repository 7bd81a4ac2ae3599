# The stub's subsystems, one library each, each compiled once and used by
# the stub, sfxmake, the tests, the benchmarks and the fuzz targets alike.
# Each includes and calls only those below it, one way:
#
#   sfx_driver   driver/: start-up, the walk, extraction
#   sfx_decode   decode/: CRC-16, the stored copy, run-length stage, LZW
#   sfx_stream   stream/: the buffered byte stream
#   sfx_common   common/: what every layer shares, the platform layers too:
#                the format's facts, the console texts and their calls, the
#                platform interface, the compiler attributes; its headers
#                include nothing of ours
#   sfx_cp437    the PC character set's table (platform/cp437.cpp), shared
#                by every platform layer and by sfxmake's name conversion
#   sfx_platform_posix   the POSIX platform layer (platform/posix_*.cpp)
#   sfx_platform_win32   the Win32 one (platform/win32_*.cpp), Windows only
#
# On the host each layer is also an archive that links the one below it,
# and sfxcore stands for them all. sfxcore names no platform layer: every
# program names its own (sfx_link_stub_code), and that is the link-time
# choice of platform. A program replaces part of a layer by linking objects
# of its own that define the same platform calls (the null console, the
# test build's memory figure): the linker then never takes that member from
# the layer's archive.
#
# SFX_LAYER_FLAGS are the compile options of all of them: the lean flags
# on the host and for the Linux stubs, the Windows stub's own flags there,
# and the fuzzer's instrumentation in a fuzz build.

function(sfx_layer_library name type)
  add_library(${name} ${type} ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SFX_LAYER_FLAGS})
endfunction()

set(SFX_LAYERS common stream decode driver) # each above the ones before it
sfx_layer_library(sfx_common OBJECT common/console.cpp)
sfx_layer_library(sfx_stream OBJECT stream/bstream.cpp)
sfx_layer_library(sfx_decode OBJECT
  decode/crc16.cpp decode/stored.cpp decode/rle.cpp decode/progress.cpp decode/lzw.cpp decode/alzw.cpp)
sfx_layer_library(sfx_driver OBJECT
  driver/archive.cpp driver/extract.cpp driver/patch_area.cpp driver/stub.cpp)

if(SFX_TARGET_DOS)
  # The DOS stub takes every object as it is, and its platform layer is
  # cmake/dos_stub.cmake's.
  return()
endif()
if(WIN32)
  # The Windows stub takes every object as it is (cmake/windows_stub.cmake).
  sfx_layer_library(sfx_cp437 OBJECT platform/cp437.cpp)
  sfx_layer_library(sfx_platform_win32 OBJECT
    platform/win32_file.cpp platform/win32_console.cpp platform/win32_keyboard.cpp
    platform/win32_memory.cpp)
  return()
endif()

set(below sfx_platform)
foreach(layer ${SFX_LAYERS})
  add_library(sfx_${layer}_archive STATIC $<TARGET_OBJECTS:sfx_${layer}>)
  target_include_directories(sfx_${layer}_archive PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(sfx_${layer}_archive PUBLIC ${below})
  set(below sfx_${layer}_archive)
endforeach()
add_library(sfxcore INTERFACE)
target_link_libraries(sfxcore INTERFACE ${below})
# The platform layer the program names as its SFX_PLATFORM property: linked
# as what the lowest layer needs, so that the linker meets it after them all.
add_library(sfx_platform INTERFACE)
target_link_libraries(sfx_platform INTERFACE "$<TARGET_PROPERTY:SFX_PLATFORM>")

# sfx_link_stub_code(TARGET PLATFORM): TARGET links the stub's code over the
# platform layer PLATFORM.
function(sfx_link_stub_code target platform)
  set_property(TARGET ${target} PROPERTY SFX_PLATFORM ${platform})
  target_link_libraries(${target} PRIVATE sfxcore)
endfunction()

sfx_layer_library(sfx_cp437 STATIC platform/cp437.cpp)
sfx_layer_library(sfx_platform_posix STATIC
  platform/posix_memory.cpp platform/posix_file.cpp platform/posix_localtime.cpp
  platform/posix_console.cpp platform/posix_keyboard.cpp platform/posix_sys.cpp)
target_link_libraries(sfx_platform_posix PUBLIC sfx_cp437)

# The program's entry, one object for the stub and its test build.
sfx_layer_library(sfx_stub_main OBJECT driver/main.cpp)
