// GBK texts to and from UTF-16 code units, a lost character read or written as "?": the crossing
// into a toolkit's Unicode strings, kept here so that the toolkit layer needs no ICU of its own.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "text/text.h"

namespace torvessa {

// Decodes GBK into out, which holds at least one unit per byte (GBK never needs more); the units
// written, or nullopt when ICU fails. Without a GBK converter each byte becomes the unit of the
// same value, so that the text still shows.
std::optional<std::size_t> GbkToUtf16(std::string_view gbk, std::span<char16_t> out);

// Encodes UTF-16 units into GBK; "" when ICU fails. A text holds no zero byte, so a U+0000 (typed
// or pasted) ends it there.
Text Utf16ToGbk(std::u16string_view units);

}  // namespace torvessa
