// UTF-8 as it comes from outside the program (names, settings, JSON): checking it, walking it
// character by character, and making it from GBK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvessa {

// True when the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing past
// U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// The length in bytes of the well-formed character that starts at `at`, and its code point;
// length 0 when none starts there.
struct Utf8Character {
    std::size_t length = 0;
    char32_t codePoint = 0;
};
Utf8Character ReadUtf8Character(std::string_view bytes, std::size_t at);

// GBK (code page 936) bytes as UTF-8; a byte sequence GBK does not know becomes "?".
std::string GbkToUtf8(std::string_view gbk);

}  // namespace torvessa
