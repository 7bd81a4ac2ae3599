#include "decode/rle.h"

bool rle_marker;
uint8_t rle_last;
