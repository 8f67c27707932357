// Cutting, searching, replacing, trimming, splitting and folding of GBK texts. Routines that step
// by characters treat any byte of 0x80 or above as the first of a two-byte character.
#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace torvessa {

// How our own calls say whether ASCII letters match without case. The routines' own forms take a
// bool whose sense differs between them (FindText's means ignore, the others' mean exact); the
// overloads below take this instead, so a call site reads the same whichever routine it calls.
enum class Case { Sensitive, Ignore };

Count TextLength(const Text& text);

// count ASCII spaces; "" for a count below 1.
Text BlankText(Count count);

Text TextLeft(const Text& text, Count count);
Text TextRight(const Text& text, Count count);
// "" when start is below 1 or past the end, or count is 0 or less.
Text TextMiddle(const Text& text, Count start, Count count);

// Position (from 1) of needle at or after start, matching only at character starts; -1 when
// absent. Note the switch: true IGNORES case (ASCII letters only).
Count FindText(const Text& text, const Text& needle, std::optional<Count> start = std::nullopt,
               bool ignoreCase = false);
Count FindText(const Text& text, const Text& needle, std::optional<Count> start, Case match);

// Deletes count bytes at start and puts insertion in their place.
Text ReplaceRange(const Text& text, Count start, Count count, const Text& insertion = {});

// Replaces occurrences of needle at character starts from start on, at most times of them
// (all when omitted). Note the switch: true compares EXACTLY.
Text ReplaceSubtext(const Text& text, const Text& needle, const Text& replacement = {},
                    std::optional<Count> start = std::nullopt,
                    std::optional<Count> times = std::nullopt, bool caseSensitive = true);
Text ReplaceSubtext(const Text& text, const Text& needle, const Text& replacement,
                    std::optional<Count> start, std::optional<Count> times, Case match);

// Spaces are ASCII 0x20 and the ideographic space A1 A1; tabs and line breaks stay.
Text TrimBoth(const Text& text);
Text TrimEnd(const Text& text);

Text ToLowerCase(const Text& text);
Text ToUpperCase(const Text& text);

// Full-width ASCII forms, the ideographic space, "～", "☆" and "★" to their one-byte forms.
Text ToHalfWidth(const Text& text);

// Splits at separator ("," when omitted); a trailing empty field is not a member.
TextList SplitText(const Text& text, const std::optional<Text>& separator = std::nullopt,
                   std::optional<Count> limit = std::nullopt);

// 0 when equal, non-zero otherwise. Note the switch: true compares EXACTLY.
int CompareText(const Text& a, const Text& b, bool caseSensitive);
int CompareText(const Text& a, const Text& b, Case match);

// Whether text begins with prefix, ASCII letters matched without case and characters stepped as
// CompareText steps them. Addresses and header names are recognised this way.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

// Whether two byte strings are equal, ASCII letters matched without case and every other byte
// exactly: the names of settings, header parameters and charsets, which are ASCII.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The bytes without any of `blanks` at either end (blanks and tabs unless told otherwise).
std::string_view TrimBlanks(std::string_view text, std::string_view blanks = " \t");

// The part of the bytes before the first zero byte (all of them when there is none): a text ends
// there wherever it came from.
std::string_view UpToZero(std::string_view bytes);

}  // namespace torvessa
