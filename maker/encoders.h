// The packing methods' encoders: each the exact inverse of its decoder.
#pragma once

#include "maker/pack.h"

// Packs data with the encoder driver/format.h names for the method; false
// for a method that has none that packs (the stored ones included).
bool encode_method(int method, const byte_vec &data, byte_vec *packed);

// The run-length coding that methods 8 and 10 apply before LZW.
byte_vec rle_encode(const byte_vec &data);
