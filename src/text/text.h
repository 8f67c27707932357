// The two value types every routine is written in: Text (GBK bytes, no zero byte inside, empty
// equals absent) and Bytes (a length-counted buffer that may hold zero bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvessa {

// GBK (code page 936) bytes. Lengths and positions count bytes; positions start at 1.
using Text = std::string;

// Raw bytes such as request bodies and conversion buffers.
using Bytes = std::vector<unsigned char>;

// An ordered list of texts, as SplitText returns it.
using TextList = std::vector<Text>;

// Byte positions, lengths and counts. Wide enough for bodies past 2 GiB.
using Count = std::int64_t;

}  // namespace torvessa
