// Fuzzes the text operations with random texts, positions, counts and switches against their
// rules stepped out literally, one character at a time.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "text/text_ops.h"

// The library finds matches with memmem and a backward look over lead bytes; every shortcut there
// must land where the character-by-character walk below does.
namespace {

using fuzz::FoldAscii;
using fuzz::IsHigh;
using fuzz::ReferenceFind;
using std::optional;
using std::string;
using Wide = __int128;  // position arithmetic that cannot overflow for any 64-bit argument

// Positions are 1-based and counted in bytes; a start outside 1..size or a non-positive count
// gives an empty result. Otherwise it takes at most count bytes from start-1. For example,
// "abcdef" with start 5 and count 10 gives substr(4, min(10, 2)), which is "ef".
string RefMiddle(const string& t, std::int64_t start, std::int64_t count) {
    if (start < 1 || start > static_cast<std::int64_t>(t.size()) || count <= 0) return {};
    return t.substr(static_cast<std::size_t>(start - 1),
                    static_cast<std::size_t>(std::min<Wide>(count, t.size() - (start - 1))));
}

string RefRange(const string& t, std::int64_t start, std::int64_t count, const string& insert) {
    // The cut is clamped to 0..size, so any start at or below 1 inserts at the front and a start
    // past the end appends. Wide keeps start-1 from overflowing when start is INT64_MIN.
    const auto cut = static_cast<std::size_t>(std::clamp<Wide>(Wide(start) - 1, 0, t.size()));
    // A non-positive count removes nothing, and a count past the end removes only what follows the
    // cut. For example, "abcdef" with start 3, count 2 and insert "XY" gives cut 2, removes 2 and
    // returns "abXYef".
    const auto removed =
        count <= 0 ? 0 : static_cast<std::size_t>(std::min<Wide>(count, t.size() - cut));
    return t.substr(0, cut) + insert + t.substr(cut + removed);
}

bool MatchesAt(const string& t, std::size_t i, const string& needle, bool exact) {
    // The length check comes first, so t[i + k] stays in range; i must not exceed t.size(). An
    // empty needle matches at any i.
    if (t.size() - i < needle.size()) return false;
    for (std::size_t k = 0; k < needle.size(); ++k) {
        // Without exact, each byte is folded with FoldAscii on its own, so folding never looks at
        // a byte's neighbour.
        if (exact ? t[i + k] != needle[k] : FoldAscii(t[i + k]) != FoldAscii(needle[k])) {
            return false;
        }
    }
    return true;
}

// The search stops, as in FindText, at a lone lead byte in the last position.
string RefReplace(const string& t, const string& needle, const string& replacement,
                  optional<std::int64_t> start, optional<std::int64_t> times, bool exact) {
    // An absent start, or a start at or below 1, begins at the first byte.
    const std::int64_t first = (start && *start > 1) ? *start : 1;
    // An empty text or needle, a start past the end, or a non-positive count of times returns the
    // text unchanged.
    if (t.empty() || needle.empty() || first > static_cast<std::int64_t>(t.size()) ||
        (times && *times <= 0)) {
        return t;
    }
    // The bytes before the start are copied as they are and are never searched.
    string out = t.substr(0, static_cast<std::size_t>(first - 1));
    std::int64_t done = 0;
    std::size_t i = static_cast<std::size_t>(first - 1);
    while (i < t.size()) {
        if ((times && done == *times) || (IsHigh(t[i]) && i + 1 == t.size())) break;
        // Matches are tried only where a character begins. A lead byte and the byte after it are
        // stepped over together, so no match can start on the second byte of a pair.
        if (MatchesAt(t, i, needle, exact)) {
            out += replacement;
            // The scan resumes after the match, so matches never overlap. "aaa" with needle "aa"
            // becomes the replacement followed by "a".
            i += needle.size();
            ++done;
            continue;
        }
        const std::size_t step = IsHigh(t[i]) ? 2 : 1;
        out.append(t, i, step);
        i += step;
    }
    return out + t.substr(std::min(i, t.size()));
}

torvessa::TextList RefSplit(const string& t, const optional<string>& separator,
                            optional<std::int64_t> limit) {
    // A negative limit counts as 0, and an absent limit becomes -1, which means no cap.
    const std::int64_t max = limit ? std::max<std::int64_t>(*limit, 0) : -1;
    // An empty text or a zero limit yields no members.
    if (t.empty() || max == 0) return {};
    const string sep = separator ? *separator : string(",");
    // An empty separator gives the whole text back as one member.
    if (sep.empty()) return {t};
    torvessa::TextList members;
    std::size_t cut = 0;
    std::size_t i = 0;
    while (i < t.size()) {
        if (max >= 0 && static_cast<std::int64_t>(members.size()) == max) break;
        // A lone lead byte at the end stops the scan. The text from cut onward then becomes the
        // last member.
        if (IsHigh(t[i]) && i + 1 == t.size()) break;
        if (MatchesAt(t, i, sep, true)) {
            // Adjacent separators keep the empty field between them. "a,,b" yields {"a","","b"}.
            members.push_back(t.substr(cut, i - cut));
            i += sep.size();
            cut = i;
            continue;
        }
        i += IsHigh(t[i]) ? 2 : 1;
    }
    const bool room = max < 0 || static_cast<std::int64_t>(members.size()) < max;
    // The trailing piece is added only when it is non-empty, so "a,b," yields {"a","b"}.
    if (room && cut < t.size()) members.push_back(t.substr(cut));
    return members;
}

// Both bytes of the 0xA1 0xA1 pair must be present, so a single 0xA1 at the end is not counted.
bool IdeographicSpace(const string& t, std::size_t i) {
    return i + 1 < t.size() && static_cast<unsigned char>(t[i]) == 0xA1 &&
           static_cast<unsigned char>(t[i + 1]) == 0xA1;
}

// The trailing end is always trimmed. The leading flag decides whether single spaces and 0xA1 0xA1
// pairs are also stripped from the front.
string RefTrim(const string& t, bool leading) {
    std::size_t from = 0;
    while (leading && from < t.size()) {
        if (t[from] == ' ') {
            ++from;
        } else if (IdeographicSpace(t, from)) {
            from += 2;
        } else {
            break;
        }
    }
    // end starts at from, so a text made only of blanks trims to "".
    std::size_t end = from;
    // The walk goes character by character, so the second byte of a pair is never tested as a
    // blank. end ends up just past the last non-blank character.
    for (std::size_t i = from; i < t.size();) {
        // A lone lead byte at the end never moves end, so it is dropped along with any blanks
        // before it. "ab" followed by a lone lead byte gives "ab".
        if (IsHigh(t[i]) && i + 1 == t.size()) break;
        const bool space = t[i] == ' ' || IdeographicSpace(t, i);
        i += IsHigh(t[i]) ? 2 : 1;
        if (!space) end = i;
    }
    return t.substr(from, end - from);
}

bool RefCompareIsEqual(const string& a, const string& b, bool caseSensitive) {
    // A case-sensitive comparison is plain byte equality, and texts of different sizes are never
    // equal.
    if (caseSensitive || a.size() != b.size()) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A lead byte and the byte after it must match exactly, while single bytes are folded. A
        // lead byte in the final position falls through to the folding branch.
        if (IsHigh(a[i]) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
        } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool AllAscii(const string& t) {
    // Holds for the empty text.
    return std::none_of(t.begin(), t.end(), [](char c) { return IsHigh(c); });
}

string Join(const torvessa::TextList& members, const string& sep) {
    string out;
    // The separator goes only between members. An empty list joins to "".
    for (std::size_t k = 0; k < members.size(); ++k) out += (k == 0 ? "" : sep) + members[k];
    return out;
}

}  // namespace

void fuzz::TestOneInput(Input& in) {
    const string text = in.Text();
    const string needle = in.Text();
    const string other = in.Text();
    const std::int64_t start = in.Number();
    const std::int64_t count = in.Number();
    const auto length = static_cast<std::int64_t>(text.size());

    const string left = torvessa::TextLeft(text, count);
    const string right = torvessa::TextRight(text, count);
    const string middle = torvessa::TextMiddle(text, start, count);
    FUZZ_CHECK(middle.size() <= text.size());
    FUZZ_CHECK(middle == RefMiddle(text, start, count));
    // TextLeft is checked byte by byte: the first min(count, length) bytes, or nothing for a
    // non-positive count.
    FUZZ_CHECK(left == (count <= 0 ? string() : text.substr(0, std::min(count, length))));
    FUZZ_CHECK(right ==
               (count <= 0 ? string() : text.substr(text.size() - std::min(count, length))));
    FUZZ_CHECK(torvessa::ReplaceRange(text, start, count, other) ==
               RefRange(text, start, count, other));

    const optional<std::int64_t> from = in.MaybeNumber();
    const bool ignoreCase = in.Flag();
    const std::int64_t found = torvessa::FindText(text, needle, from, ignoreCase);
    FUZZ_CHECK(found == -1 || (found >= 1 && found <= length));
    FUZZ_CHECK(found == ReferenceFind(text, needle, from, ignoreCase));
    // Only an exact search can be checked against the bytes, since a folded match may differ in
    // case.
    if (found != -1 && !ignoreCase) FUZZ_CHECK(text.compare(found - 1, needle.size(), needle) == 0);

    const optional<std::int64_t> times = in.MaybeNumber();
    const bool exact = in.Flag();
    // The same from serves as FindText's start and ReplaceSubtext's start.
    const string replaced = torvessa::ReplaceSubtext(text, needle, other, from, times, exact);
    FUZZ_CHECK(replaced == RefReplace(text, needle, other, from, times, exact));
    if (needle.empty()) FUZZ_CHECK(replaced == text);

    // Half the time the needle is the separator; otherwise the separator is absent and defaults to
    // ",".
    const optional<string> separator = in.Flag() ? optional<string>(needle) : std::nullopt;
    const optional<std::int64_t> limit = in.MaybeNumber();
    const torvessa::TextList members = torvessa::SplitText(text, separator, limit);
    FUZZ_CHECK(members == RefSplit(text, separator, limit));
    if (!limit) {
        // Every cut gives the separator back, but for a trailing empty field, which is no member.
        const string sep = separator.value_or(",");
        const string joined = Join(members, sep);
        if (!sep.empty()) FUZZ_CHECK(joined == text || joined + sep == text);
    }

    const string trimmed = torvessa::TrimBoth(text);
    const string trimmedEnd = torvessa::TrimEnd(text);
    FUZZ_CHECK(trimmed == RefTrim(text, true));
    FUZZ_CHECK(trimmedEnd == RefTrim(text, false));
    // Trimming twice changes nothing, and TrimBoth gives the same result whether or not TrimEnd
    // ran first.
    FUZZ_CHECK(torvessa::TrimBoth(trimmed) == trimmed);
    FUZZ_CHECK(torvessa::TrimBoth(trimmedEnd) == trimmed);

    const string half = torvessa::ToHalfWidth(text);
    // Half-width conversion never lengthens the text, is idempotent, and leaves all-ASCII text
    // alone.
    FUZZ_CHECK(half.size() <= text.size());
    FUZZ_CHECK(torvessa::ToHalfWidth(half) == half);
    if (AllAscii(text)) FUZZ_CHECK(half == text);

    const string lower = torvessa::ToLowerCase(text);
    const string upper = torvessa::ToUpperCase(text);
    // Case mapping keeps the byte length. ToLowerCase gives the same result whether or not
    // ToUpperCase ran first, and a case-insensitive compare finds text equal to its uppercase
    // form.
    FUZZ_CHECK(lower.size() == text.size() && upper.size() == text.size());
    FUZZ_CHECK(torvessa::ToLowerCase(upper) == lower);
    FUZZ_CHECK(torvessa::CompareText(text, upper, false) == 0);

    const bool caseSensitive = in.Flag();
    const bool equal = torvessa::CompareText(text, needle, caseSensitive) == 0;
    FUZZ_CHECK(equal == RefCompareIsEqual(text, needle, caseSensitive));
    // Equality must agree with the reference and must hold in both argument orders.
    FUZZ_CHECK(equal == (torvessa::CompareText(needle, text, caseSensitive) == 0));
}
