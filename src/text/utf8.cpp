// UTF-8 checks by the table of well-formed sequences (Unicode 15, table 3-7).
#include "text/utf8.h"

#include <string>

#include "text/codepage.h"

namespace torvessa {

Utf8Character ReadUtf8Character(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size()) return {};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, lead};
    std::size_t length = 0;
    char32_t point = 0;
    unsigned char low = 0x80;  // the second byte's range, narrower after some leads
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return {};
    }
    if (bytes.size() - at < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return {};
        point = (point << 6) | (next & 0x3F);
    }
    return {length, point};
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Character character = ReadUtf8Character(bytes, at);
        if (character.length == 0) return false;
        at += character.length;
    }
    return true;
}

std::string GbkToUtf8(std::string_view gbk) {
    // The conversions stop at a zero byte, so each run between zero bytes goes on its own.
    std::string out;
    std::size_t start = 0;
    while (start <= gbk.size()) {
        const std::size_t zero = gbk.find('\0', start);
        const std::string_view run = gbk.substr(
            start, zero == std::string_view::npos ? std::string_view::npos : zero - start);
        if (!run.empty()) {
            out +=
                Utf16ToCodePage(Utf16FromCodePage(std::string(run), kCodePageGbk), kCodePageUtf8);
        }
        if (zero == std::string_view::npos) break;
        out += '\0';
        start = zero + 1;
    }
    return out;
}

}  // namespace torvessa
