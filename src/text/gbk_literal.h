// The program's own fixed texts are written as UTF-8 in the source and carried as GBK inside the
// program; Gbk() is the one place where that conversion happens.
#pragma once

#include <string_view>

#include "text/text.h"

namespace torvessa {

// Converts UTF-8 source text to GBK. Meant for literals: every character must exist in GBK.
Text Gbk(std::string_view utf8);

// The GBK form of a UTF-8 literal, converted on first use and kept for the rest of the process:
// for fixed messages and needles that are read again and again, from any thread.
const Text& GbkConstant(std::string_view utf8);

}  // namespace torvessa
