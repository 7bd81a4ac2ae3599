// The tests' data: pseudo-random inputs of a few shapes, the same bytes
// for the same arguments on every run and every machine (std::mt19937 is
// fully specified), so that a failure can be run again.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <vector>

namespace test_data {

using bytes = std::vector<uint8_t>;

// Each byte base + a draw % alphabet: with the full alphabet, noise that
// nothing packs; with a few letters, evenly mixed text without structure.
bytes noise(size_t n, unsigned seed, unsigned alphabet = 256, uint8_t base = 0);

// Pseudo-English: words from a small vocabulary, with commas, full stops
// and lines of about 70 columns. It packs as prose does.
bytes text(size_t n, unsigned seed);

// Text with runs and run-length markers between its words: a few words,
// "aaaaaaa " and the marker byte itself, drawn by a linear congruential
// sequence.
bytes text_with_runs(size_t n, unsigned seed);

// A cheap pattern of every byte value with the marker at every eleventh
// byte: no repeats for a dictionary to find, markers for the run-length
// stage to escape.
bytes marked_pattern(size_t n, unsigned seed);

// Runs of one byte each.
struct run_shape {
    unsigned alphabet = 4;     // the bytes of a run: base + a draw % alphabet
    uint8_t base = 'A';
    unsigned max_len = 8;      // its length: 1 to max_len
    unsigned marker_one_in = 0; // one run in this many of the run-length marker (0: none)
    unsigned fixed_len = 0;    // one run in fixed_one_in exactly fixed_len long (0: none)
    unsigned fixed_one_in = 0;
};
bytes runs(size_t n, unsigned seed, const run_shape &shape = {});

// Machine data: little-endian records of counters and small fields (the
// run-length marker among them), runs of zeros, and blocks of noise that no
// dictionary helps with.
bytes records(size_t n, unsigned seed);

// A few short patterns of four letters, each repeated many times at a
// stretch, with rare changes: long strings for a dictionary.
bytes repeats(size_t n, unsigned seed);

// The parts one after the other.
bytes cat(std::initializer_list<bytes> parts);

} // namespace test_data
