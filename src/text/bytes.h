// Byte-buffer operations and the bridges between Bytes and Text.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace torvessa {

Bytes operator+(const Bytes& a, const Bytes& b);

Count BytesLength(const Bytes& bytes);
// count zero bytes; empty for 0 or less.
Bytes BlankBytes(Count count);
// The first min(count, length) bytes; empty for a negative count.
Bytes BytesLeft(const Bytes& bytes, Count count);
// The bytes up to, not including, the first zero byte.
Text BytesToText(const Bytes& bytes);
Text BytesToText(const unsigned char* data, std::size_t size);
Bytes TextToBytes(const Text& text);
// Four bytes, least significant first.
Bytes IntToBytes(std::int32_t value);

}  // namespace torvessa
