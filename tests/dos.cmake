# The DOS stub's tests, in DOSBox (Debian's dosbox), under the label "dos":
# ctest -L dos runs them alone. Each test is one batch of cases in one
# headless DOSBox session (tests/dos/dos_support.h); its helpers are
# assembled with nasm. Left out where the DOS stub is not built, and under
# the sanitizers.
find_program(SFX_DOSBOX dosbox)
find_program(SFX_NASM nasm)
find_program(SFX_SETPRIV setpriv)
if(NOT "dos-i386" IN_LIST SFX_STUB_TARGETS OR SFXSTUB_SANITIZE)
  return()
endif()
# The linker script's checks, which need the toolchain alone.
add_test(NAME dos-i386:link_checks
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/link_checks.sh ${CMAKE_SOURCE_DIR} ${CMAKE_CXX_COMPILER})
set_tests_properties(dos-i386:link_checks PROPERTIES LABELS dos)
if(NOT SFX_DOSBOX OR NOT SFX_NASM OR NOT SFX_SETPRIV)
  message(STATUS "not running the DOS stub's tests: dosbox, nasm or setpriv is missing")
  return()
endif()

set(SFX_DOS_TOOLS)
foreach(tool KEYTSR KEYS DATELOG SCRDUMP)
  set(out ${CMAKE_BINARY_DIR}/dos-tools/${tool}.COM)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dos-tools
    COMMAND ${SFX_NASM} -f bin -o ${out} ${CMAKE_SOURCE_DIR}/tests/dos/tools/${tool}.ASM
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/dos/tools/${tool}.ASM
    VERBATIM)
  list(APPEND SFX_DOS_TOOLS ${out})
endforeach()
add_custom_target(dos_tools ALL DEPENDS ${SFX_DOS_TOOLS})

add_executable(dos_stub_test ${CMAKE_SOURCE_DIR}/tests/dos/dos_stub_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/dos/dos_support.cpp)
target_include_directories(dos_stub_test PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(dos_stub_test PRIVATE SFX_DOSBOX="${SFX_DOSBOX}" SFX_SETPRIV="${SFX_SETPRIV}")
target_link_libraries(dos_stub_test PRIVATE sfx_test_processes sfxmaker GTest::gtest GTest::gtest_main)
sfx_link_stub_code(dos_stub_test sfx_platform_posix)
add_dependencies(dos_stub_test stub_dos-i386 dos_tools)
# One CTest test per batch, so that the batches run side by side.
foreach(batch EveryMethodDamageAndTheWalksEnds DeviceNamesNamesNotOfDosAndTheOwnFileAreRefused
        TheQuestionTakesOneKeyFromTheKeyboardAfterItIsAsked TheStackStaysInItsReserve)
  add_test(NAME dos-i386:${batch} COMMAND dos_stub_test --gtest_filter=DosStub.${batch})
  set_tests_properties(dos-i386:${batch} PROPERTIES LABELS dos TIMEOUT 300
    ENVIRONMENT "SFX_BUILD_DIR=${CMAKE_BINARY_DIR};SFX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endforeach()
