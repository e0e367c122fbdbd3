// RadioEncoding: the radio's line code. Results arrive through encodeDone
// (once per code byte) and decodeDone (once per decoded byte).
#pragma once

#include "system/kes.h"

namespace RadioEncoding {
using encode_t = result_t(char d);
using encode_flush_t = result_t();
using decode_t = result_t(char d1);
using encodeDone_t = result_t(char data1);
using decodeDone_t = result_t(char data, char error);
}  // namespace RadioEncoding
