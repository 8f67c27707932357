// Numbers to texts and back, rounding, and Chinese money amounts: the one set of number rules
// that every display and parser of the program uses.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "text/text.h"

namespace torvessa {

Text IntToText(std::int64_t value);
// Shortest form with at most 13 significant digits; "1e+013" style past 13 digits or below 1e-4.
Text RealToText(double value);
Text BoolToText(bool value);

// Readers fold full-width forms first, skip leading white space, and never fail: no number is 0.
// Integer readers wrap without overflow checks.
std::int32_t TextToInt(const Text& text);
std::int64_t TextToInt64(const Text& text);
double TextToReal(const Text& text);
float TextToFloat(const Text& text);

// Truncates toward zero to 64 bits and keeps the low 32; 0 outside the 64-bit range.
std::int32_t RealToInt(double value);

// Halves away from zero, with a 1e-12 nudge so that decimal halves stored just below round up.
double RoundReal(double value, int places = 0);

// A non-negative amount in Chinese numerals ("一十元整"); "溢出" past 999999999999999 cents.
Text AmountToChinese(double value, bool simplified);

std::int32_t BitOr(std::initializer_list<std::int32_t> values);

}  // namespace torvessa
