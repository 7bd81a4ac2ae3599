// What a decoder may write, and how long it may run, for the packed bytes it
// has taken, whatever those bytes are. The fuzz targets check every input
// against these figures and the bounds tests build the worst streams known.
//
// "Taken" is what the decoder counted against packed_left: for method 10
// that includes the fetches past the end of the file, which deliver all
// ones and which go on until the header's packed size is used up. So a
// short file that claims a large packed size runs, and writes, in proportion
// to the claim, not to the file. Methods 1, 2, 8 and 9 stop at the end of
// the file.
//
// Methods 1 and 2: one byte per byte taken, one loop step each.
//
// Methods 8 and 9: every code is at least 9 bits wide, and a chunk of n
// bytes yields at most max(1, 8n/9) codes, so there is at most one code per
// byte taken (method 8's width byte is taken but yields none). A code writes
// at most its string, which the decoder builds on its 8192-byte stack and
// abandons, writing nothing of it, when it would need more (a chain of links
// that loops). Method 8's bytes then pass the run-length stage, which turns
// n coded bytes into at most 127 n (a count writes at most 254 bytes and
// needs a marker, which writes none). Time: the string walk is the only
// inner loop, so a member costs O(codes + coded bytes + bytes written), at
// most O(8192) per byte taken before the run-length stage.
//
// Method 10: a symbol of b bits writes at most 7936 coded bytes (a root and
// 7935 suffixes; a chain that loops or leaves the defined slots writes
// nothing and ends the member) and, by the width invariants, at most 2^w
// for the 1 + w bits of a flagged reference and 2^w - 256 for the w bits of
// an unflagged code; literals and undefined slots write one byte for at
// least 8 bits. The largest ratio is 7936 bytes for the 13 bits of an
// unflagged code at full width, so n bytes taken (8n bits) yield at most
// 8n * 7936 / 13 coded bytes (about 4884 per byte), and 127 times that after
// the run-length stage. Time: each symbol costs its string plus its share
// of the recycling searches. Every slot a search visits loses one from its
// age, and ages only grow by expansions (to 4) and entries (to 2), so all
// the searches of a member together visit at most 4 * 7935 + 4 * (slots
// passed in expansions) + 2 * (entries) slots: O(symbols + coded bytes) in
// all, with at most four symbols per byte taken (each is at least 2 bits).
// Because the fetches past the end of the file count, a member whose packed
// size far exceeds the file runs for its packed size: about 4884 coded
// bytes of work per claimed byte, even where the run-length stage turns
// them into nothing.
#pragma once

#include <stdint.h>

constexpr uint64_t RLE_MAX_GAIN = 127;
constexpr uint64_t LZW_MAX_STRING = 8192;   // the decoder's stack
constexpr uint64_t ALZW_MAX_STRING = 7936;  // a root and 7935 suffixes
constexpr uint64_t ALZW_FULL_WIDTH = 13;

inline uint64_t taken_or_zero(int64_t taken)
{
    return taken > 0 ? static_cast<uint64_t>(taken) : 0;
}

inline uint64_t stored_output_bound(int64_t taken)
{
    return taken_or_zero(taken);
}

// Method 9: every byte taken is a code's worth at most.
inline uint64_t lzw9_output_bound(int64_t taken)
{
    return LZW_MAX_STRING * taken_or_zero(taken);
}

// Method 8: the width byte yields nothing.
inline uint64_t lzw8_output_bound(int64_t taken)
{
    return RLE_MAX_GAIN * LZW_MAX_STRING * taken_or_zero(taken - 1);
}

// Method 10, before the run-length stage: the first literal's byte, then the
// best ratio of bytes to bits.
inline uint64_t alzw_coded_bound(int64_t taken)
{
    return 1 + taken_or_zero(taken) * 8 * ALZW_MAX_STRING / ALZW_FULL_WIDTH;
}

inline uint64_t alzw_output_bound(int64_t taken)
{
    return RLE_MAX_GAIN * alzw_coded_bound(taken);
}
