// The packing methods' encoders: each the exact inverse of its decoder.
#pragma once

#include <memory>

#include "common/format.h"
#include "maker/alzw_encode.h"
#include "maker/lzw_encode.h"
#include "maker/pack.h"

// Packs data with the encoder common/format.h names for the method; false
// for a method that has none that packs (the stored ones included).
bool encode_method(int method, const byte_vec &data, byte_vec *packed);

// The run-length coding that methods 8 and 10 apply before LZW.
byte_vec rle_encode(const byte_vec &data);

// The same coding fed block by block; the run open at the end of what was
// fed is coded by a later call.
struct rle_stream {
    uint8_t byte = 0;
    uint64_t run = 0; // 0: no run open
};
void rle_feed(rle_stream *s, const uint8_t *data, size_t n, byte_vec *out);
void rle_finish(rle_stream *s, byte_vec *out);

// One method's encoder (encode_method's) fed block by block: method_feed
// and then method_finish append to out what encode_method gives for all
// the blocks together, a stored method's copy included.
struct method_stream {
    method_encoder encoder;
    rle_stream rle;
    byte_vec rle_coded; // the run-length coding of a block, before LZW
    std::unique_ptr<lzw_stream> lzw;
    std::unique_ptr<alzw_stream> alzw;
};
// False for a method the maker has no encoder for. size_hint: the input's
// length as far as it is known (0: not), for tables made to fit it.
bool method_open(method_stream *m, int method, uint64_t size_hint = 0);
void method_feed(method_stream *m, const uint8_t *data, size_t n, byte_vec *out);
void method_finish(method_stream *m, byte_vec *out);
// For a caller that feeds several methods one input: whether the method
// runs the run-length coding first, and its LZW behind that coding, to
// be fed the coding made once for all (rle_feed, then rle_finish's bytes
// and method_finish_coded).
bool method_codes_runs(const method_stream &m);
void method_feed_coded(method_stream *m, const uint8_t *coded, size_t n, byte_vec *out);
void method_finish_coded(method_stream *m, byte_vec *out);
