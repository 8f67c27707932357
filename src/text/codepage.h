// Conversions of web answers into GBK: UTF-8 and Big5 in, through UTF-16, with the buffer sizes
// and substitutes of the Windows conversions the program was first written against.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace torvessa {

inline constexpr std::int32_t kCodePageGbk = 936;
inline constexpr std::int32_t kCodePageBig5 = 950;
inline constexpr std::int32_t kCodePageUtf8 = 65001;

// UTF-8 bytes to GBK; characters GBK lacks become "?".
Text Utf8ToAnsi(const Text& text);

// Decodes the text (up to its first zero byte) into UTF-16LE code units with a zero terminator.
Bytes Utf16FromCodePage(const Text& text, std::int32_t codePage = kCodePageUtf8);

// Encodes UTF-16LE code units up to the first zero unit into the code page.
Text Utf16ToCodePage(const Bytes& units, std::int32_t codePage = kCodePageGbk);

// Big5 to GBK, then traditional characters to simplified ones.
Text Big5ToGbkSimplified(const Text& text);

// Big5 to GBK; the result ends before the first character that GBK lacks.
Text Big5ToGbk(const Text& text);

// Traditional characters to simplified ones, character by character, byte length unchanged.
Text TraditionalToSimplified(const Text& text);

}  // namespace torvessa
