# The fuzz build's options (clang only), read before any library is made:
# in such a build every library of the stub's code (cmake/layers.cmake) and
# the in-memory platform are compiled once, with the fuzzer's coverage
# instrumentation and with AddressSanitizer and UndefinedBehaviorSanitizer,
# so that every finding stops the run at once; the maker's encoders get
# their own set (SFX_FUZZ_MAKER_FLAGS, maker/CMakeLists.txt). Every program
# of the build links the sanitizers' runtime.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang: configure with CC=clang CXX=clang++")
endif()

set(SFX_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
set(SFX_FUZZ_LAYER_FLAGS ${SFX_FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link)
# Edge coverage alone, for code that only ever sees valid streams: tracing
# every comparison in the encoders' dictionary probes would cost most of
# the round trips' time. The stub's code, compiled once for every target,
# keeps its comparisons traced, which the decoder targets need and the round
# trips pay for in their decoding.
set(SFX_FUZZ_EDGES_ONLY -fno-sanitize-coverage=trace-cmp)

# The encoders are the maker's, not the stub's: they are checked by the round
# trips byte for byte, with UndefinedBehaviorSanitizer and the library's
# bounds-checked containers, but without AddressSanitizer (and without the
# pointer-overflow check, which is in every step of a fill). Their per-member
# tables (up to 4 MB for method 10, cleared for every member) under its
# checks, and under a coverage counter in every fill loop, held the round
# trips to a few hundred inputs a second. Coverage is kept for their own
# code only.
set(SFX_FUZZ_MAKER_FLAGS -fsanitize=undefined -fno-sanitize-recover=all
  -fno-sanitize=pointer-overflow -fno-omit-frame-pointer -g -D_GLIBCXX_ASSERTIONS
  -fsanitize=fuzzer-no-link ${SFX_FUZZ_EDGES_ONLY}
  -fsanitize-coverage-allowlist=${CMAKE_SOURCE_DIR}/fuzz/maker_coverage.txt)

add_link_options(-fsanitize=address,undefined)
# The fuzzers also stop at a broken invariant (SFX_ASSERT, common/attributes.h).
add_compile_definitions(SFX_CHECK_INVARIANTS)
