// Text operations. Searches find byte candidates with memmem/memchr and then keep only those that
// lie on character starts, so they stay linear and near memmem speed on large pages.
#include "text/text_ops.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace torvessa {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool HasAsciiLetter(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return FoldAscii(c) != c || (c >= 'a' && c <= 'z'); });
}

bool EqualFolded(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// Decides whether candidate positions, visited in increasing order, are character starts when
// stepping from a known start. A byte after any byte below 0x80 is always a start, so only the
// run of high bytes just before a candidate matters; the run is scanned back no further than the
// previous candidate, which keeps the whole walk linear.
class CharStarts {
  public:
    CharStarts(std::string_view text, std::size_t origin) : text_(text), known_(origin) {}

    void Restart(std::size_t origin) { known_ = origin; }

    // Walks back over the high bytes just before pos, stopping at known_ or at a byte below 0x80,
    // and counts them. An even count means pos begins a character. For example, with known_ at 0
    // and bytes 0 to 2 all high, pos 2 is a start and pos 3 is not.
    bool IsStart(std::size_t pos) {
        std::size_t i = pos;
        while (i > known_ && IsHigh(text_[i - 1])) --i;
        const bool start = (pos - i) % 2 == 0;
        // When pos is not a start, the byte before it is the lead of its pair. Either way known_
        // becomes a start, which later calls stop at, so candidates must come in increasing order.
        known_ = start ? pos : pos - 1;
        return start;
    }

  private:
    std::string_view text_;
    std::size_t known_;
};

// Finds byte-level occurrences of a needle, exactly or with ASCII letters folded.
class Matcher {
  public:
    Matcher(std::string_view text, std::string_view needle, bool foldCase)
        : text_(text), needle_(needle), fold_(foldCase && HasAsciiLetter(needle)) {
        if (fold_) {
            // first_ holds the needle's first byte in lower case and in upper case; for a byte
            // that is not a letter, both entries are the same.
            first_[0] = FoldAscii(needle[0]);
            first_[1] = (first_[0] >= 'a' && first_[0] <= 'z') ? static_cast<char>(first_[0] - 32)
                                                               : first_[0];
        }
    }

    // First occurrence at or after from, or kNone.
    std::size_t Next(std::size_t from) {
        // No hit when from is past the end or too few bytes remain for the whole needle.
        if (from > text_.size() || text_.size() - from < needle_.size()) return kNone;
        if (!fold_) {
            const void* hit =
                memmem(text_.data() + from, text_.size() - from, needle_.data(), needle_.size());
            return hit == nullptr
                       ? kNone
                       : static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
        }
        // last is the highest position at which the whole needle still fits.
        const std::size_t last = text_.size() - needle_.size();
        while (from <= last) {
            const std::size_t c = NextFirstByte(from, last);
            if (c == kNone) return kNone;
            // The first byte already matched in one of its cases, so only the remaining bytes are
            // compared with folding.
            if (EqualFolded(text_.data() + c + 1, needle_.data() + 1, needle_.size() - 1)) return c;
            from = c + 1;
        }
        return kNone;
    }

  private:
    // Next position in [from, last] holding either case of the needle's first byte. The next hit
    // of each case is remembered so that a rare case is not searched for again and again.
    std::size_t NextFirstByte(std::size_t from, std::size_t last) {
        for (int k = 0; k < 2; ++k) {
            // A cached hit is reused until from passes it; kEnd, being larger than any from, marks
            // a case with no further hits, so that case is never searched again.
            if (cached_[k] != kNone && cached_[k] >= from) continue;
            const void* hit = std::memchr(text_.data() + from, first_[k], last - from + 1);
            cached_[k] =
                hit == nullptr
                    ? kEnd
                    : static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
        }
        // The nearer of the two cached hits is the next candidate.
        const std::size_t c = std::min(cached_[0], cached_[1]);
        return (c == kEnd || c > last) ? kNone : c;
    }

    // kEnd stays distinct from kNone, which means "not yet searched".
    static constexpr std::size_t kEnd = kNone - 1;
    std::string_view text_;
    std::string_view needle_;
    bool fold_;
    char first_[2] = {0, 0};
    std::size_t cached_[2] = {kNone, kNone};
};

// The next occurrence at a character start at or after from, skipping a lone lead byte at the end.
std::size_t NextAtStart(Matcher& matcher, CharStarts& starts, std::string_view text,
                        std::size_t from) {
    for (std::size_t c = matcher.Next(from); c != kNone; c = matcher.Next(c + 1)) {
        // Candidates that fall inside a two-byte character are skipped.
        if (!starts.IsStart(c)) continue;
        // A high byte matched at the very last position would be a lone lead byte, so no hit is
        // reported.
        if (c + 1 == text.size() && IsHigh(text[c])) return kNone;
        return c;
    }
    return kNone;
}

// Zero or negative counts give 0; larger counts are cut to limit, so count 10 with limit 4 gives
// 4.
std::size_t ClampCount(Count count, std::size_t limit) {
    if (count <= 0) return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), limit));
}

bool IsIdeographicSpace(std::string_view s, std::size_t i) {
    return i + 1 < s.size() && static_cast<unsigned char>(s[i]) == 0xA1 &&
           static_cast<unsigned char>(s[i + 1]) == 0xA1;
}

// Trims trailing spaces (and a lone lead byte at the very end) of text[from..], stepping by
// characters from `from`.
Text TrimTail(const Text& text, std::size_t from) {
    // end marks the end of the last character that is kept; spaces advance j but not end.
    std::size_t end = from;
    std::size_t j = from;
    while (j < text.size()) {
        if (text[j] == ' ') {
            ++j;
        } else if (IsHigh(text[j])) {
            if (j + 1 >= text.size()) break;  // a lone lead byte goes with the trailing spaces
            // A two-byte character is kept unless it is the ideographic space.
            const bool space = IsIdeographicSpace(text, j);
            j += 2;
            if (!space) end = j;
        } else {
            ++j;
            // For "ab  " from 0, end stops at 2 and "ab" is returned.
            end = j;
        }
    }
    return text.substr(from, end - from);
}

Text FoldCase(const Text& text, bool toLower) {
    Text out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (IsHigh(out[i])) {
            // Skips the second byte of a pair, so trail bytes that look like ASCII letters are
            // never changed.
            ++i;
            continue;
        }
        if (toLower && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
        if (!toLower && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 32);
    }
    return out;
}

}  // namespace

Count TextLength(const Text& text) { return static_cast<Count>(text.size()); }

Text BlankText(Count count) {
    return count < 1 ? Text() : Text(static_cast<std::size_t>(count), ' ');
}

Text TextLeft(const Text& text, Count count) {
    // A negative count gives an empty text, and a count past the end gives the whole text.
    return text.substr(0, ClampCount(count, text.size()));
}

Text TextRight(const Text& text, Count count) {
    const std::size_t n = ClampCount(count, text.size());
    // For "hello" with count 2, n is 2 and the result is substr(3), "lo".
    return text.substr(text.size() - n);
}

Text TextMiddle(const Text& text, Count start, Count count) {
    // start is 1-based; a start outside the text, or a count of zero or less, gives an empty text.
    if (start < 1 || start > TextLength(text) || count <= 0) return {};
    const auto from = static_cast<std::size_t>(start - 1);
    // count is cut to the bytes left after from.
    return text.substr(from, ClampCount(count, text.size() - from));
}

Count FindText(const Text& text, const Text& needle, std::optional<Count> start, bool ignoreCase) {
    return FindText(text, needle, start, ignoreCase ? Case::Ignore : Case::Sensitive);
}

Count FindText(const Text& text, const Text& needle, std::optional<Count> start, Case match) {
    // A missing start, or one below 1, searches from the first byte.
    const Count origin = (start && *start >= 1) ? *start - 1 : 0;
    // A start past the end answers -1.
    if (origin >= TextLength(text)) return -1;
    if (needle.empty()) return 1;
    const auto from = static_cast<std::size_t>(origin);
    Matcher matcher(text, needle, match == Case::Ignore);
    // The starting byte is taken as a known character start.
    CharStarts starts(text, from);
    const std::size_t hit = NextAtStart(matcher, starts, text, from);
    // The 0-based hit is turned back into a 1-based position.
    return hit == kNone ? -1 : static_cast<Count>(hit) + 1;
}

Text ReplaceRange(const Text& text, Count start, Count count, const Text& insertion) {
    // A start below 1 cuts at 0, and a start past the end appends.
    const std::size_t cut = start < 1 ? 0 : ClampCount(start - 1, text.size());
    // For "abcdef" with start 3, count 2 and insertion "X", cut is 2, removed is 2 and the result
    // is "abXef".
    const std::size_t removed = ClampCount(count, text.size() - cut);
    Text out;
    out.reserve(text.size() - removed + insertion.size());
    out.append(text, 0, cut).append(insertion).append(text, cut + removed);
    return out;
}

Text ReplaceSubtext(const Text& text, const Text& needle, const Text& replacement,
                    std::optional<Count> start, std::optional<Count> times, bool caseSensitive) {
    return ReplaceSubtext(text, needle, replacement, start, times,
                          caseSensitive ? Case::Sensitive : Case::Ignore);
}

Text ReplaceSubtext(const Text& text, const Text& needle, const Text& replacement,
                    std::optional<Count> start, std::optional<Count> times, Case match) {
    const Count first = (start && *start > 1) ? *start : 1;
    // Empty text or needle, a start past the end, or a count of zero or less returns the text
    // unchanged.
    if (text.empty() || needle.empty() || first > TextLength(text) || (times && *times <= 0)) {
        return text;
    }
    // -1 means no limit; only a positive count is decremented.
    Count left = times ? *times : -1;
    auto pos = static_cast<std::size_t>(first - 1);
    Matcher matcher(text, needle, match == Case::Ignore);
    CharStarts starts(text, pos);
    Text out;
    out.reserve(text.size());
    // Bytes before the start are copied unchanged and never searched.
    out.append(text, 0, pos);
    while (left != 0) {
        const std::size_t hit = NextAtStart(matcher, starts, text, pos);
        if (hit == kNone) break;
        out.append(text.data() + pos, hit - pos);
        // An empty replacement simply deletes each occurrence.
        if (!replacement.empty()) out.append(replacement);
        pos = hit + needle.size();
        // The character-start walk resumes from the end of the match, taken as a character start.
        starts.Restart(pos);
        if (left > 0) --left;
    }
    out.append(text, pos);
    return out;
}

Text TrimBoth(const Text& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
        } else if (IsIdeographicSpace(text, i)) {
            i += 2;
        } else {
            break;
        }
    }
    return TrimTail(text, i);
}

Text TrimEnd(const Text& text) { return TrimTail(text, 0); }

Text ToLowerCase(const Text& text) { return FoldCase(text, true); }

Text ToUpperCase(const Text& text) { return FoldCase(text, false); }

Text ToHalfWidth(const Text& text) {
    Text out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 >= text.size()) break;  // a lone lead byte at the end is dropped
        const auto trail = static_cast<unsigned char>(text[++i]);
        // The trail byte minus 0x80 gives the single-byte form: 0xA3 0xC1 becomes 0x41.
        if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
            out.push_back(static_cast<char>(trail - 0x80));
        } else if (lead == 0xA1 && trail == 0xA1) {
            out.push_back(' ');
        } else if (lead == 0xA1 && trail == 0xAB) {
            out.push_back('~');
        } else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) {
            out.push_back('*');
        } else {
            // Any other pair is copied as both of its bytes.
            out.push_back(static_cast<char>(lead));
            out.push_back(static_cast<char>(trail));
        }
    }
    return out;
}

TextList SplitText(const Text& text, const std::optional<Text>& separator,
                   std::optional<Count> limit) {
    // A missing limit means unlimited (-1).
    const Count max = limit ? std::max<Count>(*limit, 0) : -1;
    TextList members;
    if (text.empty() || max == 0) return members;
    // With no separator given, a comma is used.
    const Text sep = separator ? *separator : Text(",");
    // An empty separator gives the whole text as the only member.
    if (sep.empty()) return {text};
    Matcher matcher(text, sep, false);
    CharStarts starts(text, 0);
    std::size_t pos = 0;
    while (max < 0 || static_cast<Count>(members.size()) < max) {
        const std::size_t hit = NextAtStart(matcher, starts, text, pos);
        if (hit == kNone) break;
        members.push_back(text.substr(pos, hit - pos));
        pos = hit + sep.size();
        starts.Restart(pos);
    }
    const bool room = max < 0 || static_cast<Count>(members.size()) < max;
    // Bytes after the last separator become one more member only while there is room and they are
    // not empty, so "a," yields one member.
    if (room && pos < text.size()) members.push_back(text.substr(pos));
    return members;
}

int CompareText(const Text& a, const Text& b, bool caseSensitive) {
    return CompareText(a, b, caseSensitive ? Case::Sensitive : Case::Ignore);
}

int CompareText(const Text& a, const Text& b, Case match) {
    // Case-sensitive comparisons, and texts of different lengths, use plain byte order folded to
    // -1, 0 or 1.
    if (match == Case::Sensitive || a.size() != b.size())
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (IsHigh(a[i]) && i + 1 < a.size()) {
            // Pairs must match exactly; on a difference, the order comes from the bytes of both
            // whole texts.
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return a.compare(b) < 0 ? -1 : 1;
            ++i;
        } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            // ASCII bytes are ordered by their lower-case forms.
            return FoldAscii(a[i]) < FoldAscii(b[i]) ? -1 : 1;
        }
    }
    return 0;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The pair rule applies only when the second byte also lies within the prefix; a high byte
        // at the prefix's end is compared as a single byte, which folding leaves unchanged.
        if (IsHigh(text[i]) && i + 1 < prefix.size()) {
            // The second byte of a two-byte character may look like a letter; it is not one.
            if (text[i] != prefix[i] || text[i + 1] != prefix[i + 1]) return false;
            ++i;
        } else if (FoldAscii(text[i]) != FoldAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Unlike the comparisons above, every byte is folded, with no stepping over pairs.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    // A text made only of blanks gives an empty view.
    if (first == std::string_view::npos) return {};
    // Everything from the first byte not in blanks through the last one is kept; for "  ab " with
    // blanks " ", the result is "ab".
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string_view UpToZero(std::string_view bytes) {
    if (bytes.empty()) return bytes;  // memchr must not see the null data of an empty view
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    // Without a zero byte the whole view is returned; otherwise only the bytes before the first
    // zero.
    return zero == nullptr
               ? bytes
               : bytes.substr(
                     0, static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()));
}

}  // namespace torvessa
