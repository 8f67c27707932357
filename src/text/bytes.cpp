// Byte buffers and their bridges to and from texts.
#include "text/bytes.h"

#include <algorithm>

#include "text/text_ops.h"

namespace torvessa {

Bytes operator+(const Bytes& a, const Bytes& b) {
    Bytes out;
    // Reserving the combined size first lets both inserts append without reallocating.
    out.reserve(a.size() + b.size());
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

Count BytesLength(const Bytes& bytes) { return static_cast<Count>(bytes.size()); }

Bytes BlankBytes(Count count) {
    // The explicit check keeps a negative count from turning into a huge size_t.
    return count <= 0 ? Bytes() : Bytes(static_cast<std::size_t>(count), 0);
}

Bytes BytesLeft(const Bytes& bytes, Count count) {
    if (count <= 0) return {};
    // The count is clamped to the buffer's size, so asking for 10 bytes of a 4-byte buffer returns
    // all 4.
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(count), bytes.size());
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

Text BytesToText(const unsigned char* data, std::size_t size) {
    // The bytes are viewed as chars and cut by UpToZero before the copy into a Text.
    return Text(UpToZero({reinterpret_cast<const char*>(data), size}));
}

Text BytesToText(const Bytes& bytes) { return BytesToText(bytes.data(), bytes.size()); }

Bytes TextToBytes(const Text& text) { return Bytes(text.begin(), text.end()); }

Bytes IntToBytes(std::int32_t value) {
    // Converting to unsigned first makes the right shifts well defined for negative values: -2
    // gives FE FF FF FF.
    const auto u = static_cast<std::uint32_t>(value);
    return Bytes{static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                 static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
}

}  // namespace torvessa
