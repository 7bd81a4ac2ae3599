# The Windows stub's tests: its import table (label windows-x86_64), and its
# own end-to-end tests (tests/wine/), run under Wine (Debian's wine64) with
# the console's line ends and the platform's own rules, under the label
# "wine": ctest -L wine runs them alone. One throw-away Wine prefix in the build tree and one persistent
# wineserver serve the whole run (a CTest fixture starts and stops them).
# Left out under the sanitizers: the Windows stub is not built with them.
find_program(SFX_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(SFX_WINE64 wine64)
if(NOT "windows-x86_64" IN_LIST SFX_STUB_TARGETS OR SFXSTUB_SANITIZE)
  return()
endif()
# What the Windows stub imports, read from its PE header.
find_program(SFX_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
if(SFX_MINGW_OBJDUMP)
  add_test(NAME windows_stub_imports
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/imports_test.sh
            ${CMAKE_BINARY_DIR}/stubs/windows-x86_64/sfxstub.exe ${SFX_MINGW_OBJDUMP})
  set_tests_properties(windows_stub_imports PROPERTIES LABELS windows-x86_64)
endif()

if(NOT SFX_WINE64)
  message(STATUS "not running the Windows stub's tests: wine64 is missing")
  return()
endif()

set(SFX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(SFX_WINE_RUN ${CMAKE_BINARY_DIR}/stubs-build/windows-x86_64.run)
sfx_write_stub_run(windows-x86_64 windows-x86_64 ${SFX_WINE64}
  ENV WINEPREFIX=${SFX_WINE_PREFIX} WINEDEBUG=-all
      # Wine turns names into the system's bytes by the locale's character set.
      LC_ALL=C.UTF-8)

add_test(NAME wine_start
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/wine_prefix.sh start ${SFX_WINE_PREFIX} ${SFX_WINE64})
add_test(NAME wine_stop
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/wine/wine_prefix.sh stop ${SFX_WINE_PREFIX} ${SFX_WINE64})
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine LABELS wine TIMEOUT 120)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine)

file(GLOB SFX_WINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/*_test.cpp)
foreach(src ${SFX_WINE_SOURCES})
  get_filename_component(stem ${src} NAME_WE)
  add_executable(wine_${stem} ${src})
  target_include_directories(wine_${stem} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(wine_${stem} PRIVATE sfx_test_processes sfxmaker
    GTest::gtest GTest::gtest_main)
  sfx_link_stub_code(wine_${stem} sfx_platform_posix)
  add_dependencies(wine_${stem} stub_windows-x86_64)
  gtest_discover_tests(wine_${stem} DISCOVERY_TIMEOUT 60 TEST_PREFIX "windows-x86_64:"
    PROPERTIES LABELS wine FIXTURES_REQUIRED wine
               ENVIRONMENT "SFX_BUILD_DIR=${CMAKE_BINARY_DIR}"
               ENVIRONMENT_MODIFICATION "SFX_STUB_RUN=set:${SFX_WINE_RUN}")
endforeach()
