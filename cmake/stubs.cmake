# The stubs of every target of the table (cmake/targets.cmake), each a
# sub-build of this source tree with the target's toolchain
# (cmake/toolchains/TARGET.cmake) that builds the stub alone. Each lands in
# build/stubs/TARGET/ under its file name, where sfxmake looks for it,
# beside build/sfxmake.
#
#   SFX_STUB_TARGETS  the targets built
#   SFX_HOST_TARGET   the target of the machine that builds
#   SFX_HOST_STUB     its stub
#   stub_TARGET       the sub-build's build target
include(ExternalProject)

# Where an installation keeps them, under the prefix; sfxmake, in bin/,
# looks in ../SFX_INSTALL_STUBDIR.
set(SFX_INSTALL_STUBDIR lib/sfxstub)

# The table of targets (SFX_ALL_STUB_TARGETS, SFX_TARGET_<NAME>_<FIELD>).
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)

# The file name of a target's stub.
function(sfx_stub_file_name target out)
  set(${out} ${SFX_TARGET_${target}_FILE} PARENT_SCOPE)
endfunction()

# Whether the machine can build for a target, and why not: its compiler,
# its musl and its kind of build machine, as its row says.
function(sfx_stub_target_buildable target out why)
  set(${out} OFF PARENT_SCOPE)
  set(compiler ${SFX_TARGET_${target}_COMPILER})
  set(musl ${SFX_TARGET_${target}_MUSL})
  set(built_on ${SFX_TARGET_${target}_BUILT_ON})
  find_program(SFX_CXX_${target} ${compiler})
  if(built_on AND NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(${built_on})$")
    set(${why} "${compiler} builds it only on a build machine of ${built_on}" PARENT_SCOPE)
  elseif(NOT SFX_CXX_${target})
    set(${why} "${compiler} is missing" PARENT_SCOPE)
  elseif(musl AND NOT EXISTS /usr/lib/${musl}/libc.a)
    set(${why} "musl for ${musl} is missing (/usr/lib/${musl}/libc.a)" PARENT_SCOPE)
  else()
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()

# The target whose row claims the build machine.
set(SFX_HOST_TARGET)
foreach(target ${SFX_ALL_STUB_TARGETS})
  set(host ${SFX_TARGET_${target}_HOST})
  if(host AND CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(${host})$")
    set(SFX_HOST_TARGET ${target})
    break()
  endif()
endforeach()
if(NOT SFX_HOST_TARGET)
  message(FATAL_ERROR "no stub target for a ${CMAKE_HOST_SYSTEM_PROCESSOR} machine")
endif()

# Every target there is; those the machine cannot build for are left out,
# saying so, except the host's own, without which nothing works.
set(SFX_STUB_TARGETS)
foreach(target ${SFX_ALL_STUB_TARGETS})
  sfx_stub_target_buildable(${target} ok why)
  if(ok)
    list(APPEND SFX_STUB_TARGETS ${target})
  elseif(target STREQUAL SFX_HOST_TARGET)
    message(FATAL_ERROR "cannot build the stub for ${target}: ${why}; "
                        "scripts/stubs.sh installs what it needs")
  else()
    message(STATUS "not building the stub for ${target}: ${why} (scripts/stubs.sh installs it)")
  endif()
endforeach()

# The table as the shell tests read it (tests/make/lib.sh): build/targets.txt,
# a line of NAME QEMU per target (- for no emulator).
set(lines "")
foreach(target ${SFX_ALL_STUB_TARGETS})
  set(qemu ${SFX_TARGET_${target}_QEMU})
  if(NOT qemu)
    set(qemu -)
  endif()
  string(APPEND lines "${target} ${qemu}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/targets.txt CONTENT "${lines}")

# The toolchain files and the table they read.
file(GLOB SFX_TOOLCHAIN_FILES ${CMAKE_SOURCE_DIR}/cmake/toolchains/*.cmake)
list(APPEND SFX_TOOLCHAIN_FILES ${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
foreach(target ${SFX_STUB_TARGETS})
  sfx_stub_file_name(${target} file)
  set(sub ${CMAKE_BINARY_DIR}/stubs-build/${target})
  set(stub ${CMAKE_BINARY_DIR}/stubs/${target}/${file})
  # Built every time: the sub-build's own dependency check then sees any
  # change to the stub's sources.
  ExternalProject_Add(stub_${target}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${sub}
    PREFIX ${CMAKE_BINARY_DIR}/stubs-build/${target}-ep
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchains/${target}.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DSFXSTUB_TESTMEM=${BUILD_TESTING}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/stubs/${target}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${sub}/${file} ${stub}
    BUILD_BYPRODUCTS ${sub}/${file}
    USES_TERMINAL_BUILD OFF)
  # A toolchain file seeds the sub-build's cache only when that cache is
  # made, so a flag changed there would never reach a build tree that
  # already has one: a change to any toolchain file or to the table starts
  # the sub-build's cache afresh.
  ExternalProject_Add_Step(stub_${target} fresh_cache
    COMMAND ${CMAKE_COMMAND} -E rm -f ${sub}/CMakeCache.txt
    DEPENDS ${SFX_TOOLCHAIN_FILES}
    DEPENDEES download
    DEPENDERS configure)
  if(target STREQUAL SFX_HOST_TARGET)
    set(SFX_HOST_STUB ${stub})
  endif()
endforeach()
add_custom_target(stubs)
foreach(target ${SFX_STUB_TARGETS})
  add_dependencies(stubs stub_${target})
endforeach()
