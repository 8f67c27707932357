// Single passes over large bodies for the conversions: where a text ends and how many characters
// it holds read as GBK, and where a run of UTF-16 code units ends.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace torvessa {

// A byte that GBK reads as the first of a two-byte character.
inline bool IsGbkLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

struct GbkReading {
    std::string_view text;     // up to the first zero byte
    std::size_t characters{};  // as GBK reads them
};

// The text up to its first zero byte and the number of its characters read as GBK, where a lead
// byte takes the byte after it along, whatever it is.
GbkReading ReadAsGbk(const Text& text);

// Code units before the first zero unit (all of them when there is none); an odd last byte is no
// unit.
std::size_t UnitsBeforeZero(const Bytes& units);

}  // namespace torvessa
