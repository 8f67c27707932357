// Cutting fields out of web answers, deleting substrings, and decoding \u escapes.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace torvessa {

// The text after the first start marker and before the next end marker; "" when either is missing.
Text TextBetween(const Text& text, const Text& startMarker, const Text& endMarker);

// Deletes every occurrence of each substring in turn, with exact comparison.
Text RemoveAllOf(const Text& text, const Text& s1, const Text& s2 = {}, const Text& s3 = {},
                 const Text& s4 = {}, const Text& s5 = {}, const Text& s6 = {}, const Text& s7 = {},
                 const Text& s8 = {}, const Text& s9 = {}, const Text& s10 = {});

// Decodes \uXXXX (and \UXXXX) escapes one UTF-16 code unit at a time into GBK characters.
Text UnescapeUnicode(const Text& text);

// Decodes the escapes of a JSON string once, left to right: \\, \", \/, \uXXXX with surrogate
// pairs joined (a character GBK lacks becomes "?"). Control characters and \b \f \n \r \t become
// a blank, \u0000 nothing; any other backslash is dropped and its character kept.
Text DecodeJsonEscapes(const Text& text);
// Converts a digit string between bases 2 to 36, exactly at any length. Normalises the caller's
// digits (half-width, upper case) first. Answers an error text in place of digits.
Text ConvertRadix(Text& digits, std::int32_t sourceBase, std::int32_t targetBase);

// One UTF-16 code unit (the low 16 bits) as a GBK character; "" for a space, the ideographic
// space, 0, a lone surrogate or a character GBK lacks.
Text CodeUnitToText(std::int32_t codeUnit);

}  // namespace torvessa
