// What the compiler is told beyond the language: the few attributes and
// checks every layer uses. A leaf: it includes nothing.
#pragma once

// The per-byte paths are expanded at every call site whatever the
// optimisation level: the stub is built for size, and a call per byte would
// cost more than the few bytes of code each expansion adds.
#define SFX_FAST inline __attribute__((always_inline))

// An invariant the code relies on. The sanitizer and fuzz builds define
// SFX_CHECK_INVARIANTS and stop at the first broken one, so the fuzzers
// enforce what the comments state; everywhere else, the stubs included, it
// compiles to nothing and the condition is never evaluated.
#if defined(SFX_CHECK_INVARIANTS)
#define SFX_ASSERT(cond) ((cond) ? static_cast<void>(0) : __builtin_trap())
#else
#define SFX_ASSERT(cond) static_cast<void>(sizeof(!(cond)))
#endif
