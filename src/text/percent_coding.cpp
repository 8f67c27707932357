// Percent-encoding and -decoding, byte by byte.
#include "text/percent_coding.h"

namespace torvessa {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string PercentEncode(std::string_view bytes) {
    std::string out;
    // Each byte becomes at most three output bytes ("%" and two digits), so one reservation covers
    // the worst case.
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Casting to unsigned char keeps the shifts and the table lookups in 0..255 even where
        // char is signed.
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            out += c;
        } else {
            out += '%';
            // The high nibble picks the first digit and the low nibble the second: byte 0x2F gives
            // "%2F".
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0x0F];
        }
    }
    return out;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    // Decoding never lengthens the text, since each escape shrinks three bytes to one.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            // Either case is accepted: "%2f" gives 2 * 16 + 15 = 47.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // Skips the two digits; the loop's own increment then moves past the escape.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace torvessa
