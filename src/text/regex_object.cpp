// RegexObject over PCRE2's 16-bit library: GBK is decoded to UTF-16 with the byte each unit came
// from, so matches and groups are cut from the caller's own bytes, whatever they hold.
#include "text/regex_object.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/ucnv.h>

#include "text/icu_converter.h"

namespace torvessa {

struct RegexObject::Engine {
    struct CodeFree {
        void operator()(pcre2_code* compiled) const { pcre2_code_free(compiled); }
    };

    Text pattern;
    bool ignoreCase = true;
    bool multiline = true;
    bool global = true;
    // Null when the pattern does not compile: as with VBScript's engine, which only compiles when
    // it runs, such an engine exists and simply never matches.
    std::unique_ptr<pcre2_code, CodeFree> code;
    std::uint32_t groups = 0;
};

struct RegexObject::Matches {
    // The bytes that matches and groups are cut from when asked for: the searched text, or only
    // the matched pieces when those are shorter than it.
    Text subject;
    // Bound pairs per match: the whole match, then each group.
    std::size_t pairs = 1;
    // Byte offsets into subject, start and end for each pair of each match; -1 for a group that
    // took no part.
    std::vector<std::int32_t> bounds;

    std::int32_t Count() const { return static_cast<std::int32_t>(bounds.size() / (2 * pairs)); }

    // Keeps the bytes that bounds point into. A page holds its one configuration line somewhere
    // in megabytes: copying the page for it would cost more than the search.
    void Keep(const Text& text) {
        std::size_t pieces = 0;
        for (std::size_t at = 0; at < bounds.size(); at += 2) {
            if (bounds[at] >= 0) pieces += static_cast<std::size_t>(bounds[at + 1] - bounds[at]);
        }
        if (pieces >= text.size()) {
            subject = text;
            return;
        }
        subject.reserve(pieces);
        for (std::size_t at = 0; at < bounds.size(); at += 2) {
            if (bounds[at] < 0) continue;
            const auto start = static_cast<std::size_t>(bounds[at]);
            const auto length = static_cast<std::size_t>(bounds[at + 1] - bounds[at]);
            bounds[at] = static_cast<std::int32_t>(subject.size());
            subject.append(text, start, length);
            bounds[at + 1] = static_cast<std::int32_t>(subject.size());
        }
    }

    Text Cut(std::int32_t match, std::size_t pair) const {
        const std::size_t at = (static_cast<std::size_t>(match) * pairs + pair) * 2;
        const std::int32_t start = bounds[at];
        const std::int32_t end = bounds[at + 1];
        if (start < 0 || end < start) return Text();
        return subject.substr(static_cast<std::size_t>(start),
                              static_cast<std::size_t>(end - start));
    }
};

namespace {

// Bounds on one search, so that a pattern with runaway backtracking ends with an error instead of
// hanging the thread. The match limit is PCRE2's own default, stated here so that a differently
// built library cannot remove it; the heap limit replaces a default of about 20 GB.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 500'000;
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackStart = std::size_t{32} * 1024;
constexpr std::size_t kJitStackMax = std::size_t{1024} * 1024;

// A subject or pattern is decoded with ICU's 32-bit offsets, which also keep every match count
// and byte offset within the 32-bit numbers of the interface.
constexpr std::size_t kMaxDecodedBytes = std::numeric_limits<std::int32_t>::max();

// ASCII this long between two-byte characters is copied directly instead of going through ICU;
// shorter gaps stay with the converter, whose cost is in the calls rather than the bytes.
constexpr std::size_t kAsciiStretch = 16;

// The end of the run of bytes below 0x80 that starts at i.
std::size_t AsciiRunEnd(const unsigned char* bytes, std::size_t i, std::size_t n) {
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if ((word & 0x8080808080808080u) != 0) break;
    }
    while (i < n && bytes[i] < 0x80) ++i;
    return i;
}

// GBK decoded to UTF-16, with the byte offset where each unit's character begins. Stretches of
// ASCII map one byte to one unit and keep only where they start; the converter's stretches keep
// an offset per unit. A mostly ASCII page thus costs about two bytes per byte, not six.
class Decoded {
  public:
    // Decodes the way the program decodes GBK everywhere (windows-936-2000, malformed bytes
    // substituted). False when no converter could be had or the text is too long to address.
    bool Decode(std::string_view gbk) {
        if (gbk.size() > kMaxDecodedBytes) return false;
        UConverter* converter = ThreadConverter(Charset::Gbk);
        if (converter == nullptr) return false;
        byteSize_ = static_cast<std::int32_t>(gbk.size());
        length_ = 0;
        // A GBK character is one or two bytes and one BMP unit, and a malformed sequence becomes
        // one substitute, so there are never more units than bytes; should a converter ever
        // disagree, the buffer grows.
        Reserve(gbk.size() + 1);
        const auto* bytes = reinterpret_cast<const unsigned char*>(gbk.data());
        const std::size_t n = gbk.size();
        std::size_t i = 0;
        while (i < n) {
            const std::size_t ascii = AsciiRunEnd(bytes, i, n);
            CopyAscii(bytes, i, ascii);
            if (ascii == n) break;
            // A byte below 0x80 always ends a character (a single byte, or the second byte of a
            // pair), so the converter may stop right after one and decode exactly as it would
            // over the whole text.
            std::size_t end = n;
            for (std::size_t j = ascii; j < n;) {
                while (j < n && bytes[j] >= 0x80) ++j;
                if (j == n) break;
                const std::size_t run = AsciiRunEnd(bytes, j, n);
                if (run - j >= kAsciiStretch || run == n) {
                    end = j + 1;
                    break;
                }
                j = run;
            }
            if (!Convert(converter, gbk, ascii, end)) return false;
            i = end;
        }
        return true;
    }

    const char16_t* Units() const { return units_.get(); }
    std::size_t Length() const { return length_; }

    // The byte offset of a unit position; the end of the units maps to the end of the text.
    std::int32_t ByteAt(std::size_t unit) const {
        if (unit >= length_) return byteSize_;
        const auto next =
            std::upper_bound(stretches_.begin(), stretches_.end(), unit,
                             [](std::size_t u, const Stretch& s) { return u < s.firstUnit; });
        const Stretch& s = *(next - 1);
        const std::size_t into = unit - s.firstUnit;
        return s.offsetsAt < 0 ? s.firstByte + static_cast<std::int32_t>(into)
                               : offsets_[static_cast<std::size_t>(s.offsetsAt) + into];
    }

  private:
    struct Stretch {
        std::size_t firstUnit;
        std::int32_t firstByte;
        // Where the stretch's own offsets begin in offsets_; -1 for ASCII, one byte per unit.
        std::int64_t offsetsAt;
    };

    void Reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        auto units = std::make_unique_for_overwrite<char16_t[]>(capacity);
        if (length_ > 0) std::memcpy(units.get(), units_.get(), length_ * sizeof(char16_t));
        units_ = std::move(units);
        capacity_ = capacity;
    }

    void CopyAscii(const unsigned char* bytes, std::size_t begin, std::size_t end) {
        if (begin == end) return;
        Reserve(length_ + (end - begin) + 1);
        stretches_.push_back({length_, static_cast<std::int32_t>(begin), -1});
        char16_t* units = units_.get() + length_;
        for (std::size_t i = begin; i < end; ++i) units[i - begin] = bytes[i];
        length_ += end - begin;
    }

    bool Convert(UConverter* converter, std::string_view gbk, std::size_t begin, std::size_t end) {
        ucnv_resetToUnicode(converter);
        stretches_.push_back({length_, static_cast<std::int32_t>(begin),
                              static_cast<std::int64_t>(offsets_.size())});
        const char* source = gbk.data() + begin;
        const char* const sourceEnd = gbk.data() + end;
        for (;;) {
            const auto base = static_cast<std::int32_t>(source - gbk.data());
            if (length_ == capacity_) Reserve(capacity_ * 2);
            const std::size_t room =
                std::min(capacity_ - length_, static_cast<std::size_t>(sourceEnd - source) + 1);
            const std::size_t had = offsets_.size();
            offsets_.resize(had + room);
            auto* const first = reinterpret_cast<UChar*>(units_.get() + length_);
            UChar* target = first;
            std::int32_t* const offsets = offsets_.data() + had;
            UErrorCode status = U_ZERO_ERROR;
            ucnv_toUnicode(converter, &target, first + room, &source, sourceEnd, offsets, true,
                           &status);
            const auto added = static_cast<std::size_t>(target - first);
            // ICU counts the offsets of each call from where that call's source began, and may
            // mark a unit of no particular origin with -1; such a unit is given to the character
            // before it, so that offsets never run backwards and every cut stays in the text.
            std::int32_t previous = static_cast<std::int32_t>(begin);
            if (had > static_cast<std::size_t>(stretches_.back().offsetsAt)) {
                previous = offsets_[had - 1];
            }
            for (std::size_t i = 0; i < added; ++i) {
                offsets[i] = offsets[i] < 0 ? previous : std::max(offsets[i] + base, previous);
                previous = offsets[i];
            }
            offsets_.resize(had + added);
            length_ += added;
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            return U_SUCCESS(status);
        }
    }

    std::unique_ptr<char16_t[]> units_;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
    std::int32_t byteSize_ = 0;
    std::vector<Stretch> stretches_;
    std::vector<std::int32_t> offsets_;
};

std::unique_ptr<pcre2_code, RegexObject::Engine::CodeFree> Compile(const RegexObject::Engine& e) {
    Decoded pattern;
    if (!pattern.Decode(e.pattern)) return nullptr;
    struct ContextFree {
        void operator()(pcre2_compile_context* context) const {
            pcre2_compile_context_free(context);
        }
    };
    std::unique_ptr<pcre2_compile_context, ContextFree> context(
        pcre2_compile_context_create(nullptr));
    if (!context) return nullptr;
    // Only a line feed ends a line, so the dot matches a carriage return, as in VBScript.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    // The pattern dialect is VBScript's: \xhh and \uhhhh escapes, a reference to a group that did
    // not take part matches the empty text, and "$" alone means the very end. \C is refused: it
    // could split a surrogate pair and leave a search position inside a character.
    std::uint32_t options =
        PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (e.ignoreCase) options |= PCRE2_CASELESS;
    options |= e.multiline ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, RegexObject::Engine::CodeFree> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.Units()), pattern.Length(), options,
                      &error, &errorOffset, context.get()));
    // Without JIT support, or when it fails, pcre2_match falls back to the interpreter by itself.
    if (code) pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    return code;
}

// The per-search state. Compiled code is shared by every copy of an object and may be used by
// several threads at once; match data, limits and the JIT stack belong to one search.
class Search {
  public:
    explicit Search(const pcre2_code* code) : code_(code) {
        data_.reset(pcre2_match_data_create_from_pattern(code, nullptr));
        context_.reset(pcre2_match_context_create(nullptr));
        if (!context_) return;
        pcre2_set_match_limit(context_.get(), kMatchLimit);
        pcre2_set_depth_limit(context_.get(), kDepthLimit);
        pcre2_set_heap_limit(context_.get(), kHeapLimitKiB);
        std::size_t jitSize = 0;
        if (pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &jitSize) == 0 && jitSize > 0) {
            // Without its own stack JIT has 32 KiB of the machine stack; a null stack keeps that.
            stack_.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
            if (stack_) pcre2_jit_stack_assign(context_.get(), nullptr, stack_.get());
        }
    }

    bool Ready() const { return data_ && context_; }

    // Calls onMatch(ovector, pairs set) for the first match, or for every match left to right
    // with global. After an empty match the next search starts one character further on, as in
    // VBScript. False when the engine stopped with an error.
    template <typename OnMatch>
    bool Run(const Decoded& subject, bool global, OnMatch&& onMatch) {
        const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.Units());
        const std::size_t length = subject.Length();
        std::size_t start = 0;
        while (start <= length) {
            // The decoder emits well-formed UTF-16 and every start lies on a character boundary.
            int rc = pcre2_match(code_, units, length, start, PCRE2_NO_UTF_CHECK, data_.get(),
                                 context_.get());
            // JIT's stack is bounded; the interpreter keeps its frames on the heap, under the
            // heap and depth limits, and can still finish a deep but honest match.
            if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
                rc = pcre2_match(code_, units, length, start, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT,
                                 data_.get(), context_.get());
            }
            if (rc == PCRE2_ERROR_NOMATCH) return true;
            if (rc <= 0) return false;
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_.get());
            onMatch(ovector, static_cast<std::uint32_t>(rc));
            if (!global) return true;
            std::size_t next = ovector[1];
            if (ovector[0] == ovector[1] || next <= start) {
                next = std::max(next, start);
                if (next >= length) return true;
                const bool pair = next + 1 < length && (units[next] & 0xFC00) == 0xD800 &&
                                  (units[next + 1] & 0xFC00) == 0xDC00;
                next += pair ? 2 : 1;
            }
            start = next;
        }
        return true;
    }

  private:
    struct DataFree {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };
    struct ContextFree {
        void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
    };
    struct StackFree {
        void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
    };

    const pcre2_code* code_;
    std::unique_ptr<pcre2_match_data, DataFree> data_;
    std::unique_ptr<pcre2_match_context, ContextFree> context_;
    std::unique_ptr<pcre2_jit_stack, StackFree> stack_;
};

// Byte bounds of pair k of a match, or {-1, -1} when that group took no part.
std::pair<std::int32_t, std::int32_t> PairBytes(const Decoded& subject, const PCRE2_SIZE* ovector,
                                                std::uint32_t set, std::uint32_t k) {
    const std::size_t start = std::size_t{2} * k;
    if (k >= set || ovector[start] == PCRE2_UNSET) return {-1, -1};
    return {subject.ByteAt(ovector[start]), subject.ByteAt(ovector[start + 1])};
}

// Appends the replacement with JScript's references expanded: $$, $&, $` and $', and $n or $nn
// for a group (two digits when that group exists, else one); anything else stays literal. "$" and
// digits are never the second byte of a GBK character, so the bytes are scanned directly.
void AppendReplacement(Text& out, std::string_view replacement, std::string_view text,
                       const Decoded& subject, const PCRE2_SIZE* ovector, std::uint32_t set,
                       std::uint32_t groups) {
    const auto appendPair = [&](std::uint32_t k) {
        const auto [start, end] = PairBytes(subject, ovector, set, k);
        if (start >= 0 && end > start) {
            out.append(text.substr(static_cast<std::size_t>(start),
                                   static_cast<std::size_t>(end - start)));
        }
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    while (i < replacement.size()) {
        const char c = replacement[i];
        if (c != '$' || i + 1 >= replacement.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        const char n = replacement[i + 1];
        if (n == '$') {
            out.push_back('$');
            i += 2;
        } else if (n == '&') {
            appendPair(0);
            i += 2;
        } else if (n == '`') {
            out.append(text.substr(
                0, static_cast<std::size_t>(PairBytes(subject, ovector, set, 0).first)));
            i += 2;
        } else if (n == '\'') {
            out.append(
                text.substr(static_cast<std::size_t>(PairBytes(subject, ovector, set, 0).second)));
            i += 2;
        } else if (isDigit(n)) {
            const std::uint32_t one = static_cast<std::uint32_t>(n - '0');
            const bool hasSecond = i + 2 < replacement.size() && isDigit(replacement[i + 2]);
            const std::uint32_t two =
                hasSecond ? one * 10 + static_cast<std::uint32_t>(replacement[i + 2] - '0') : 0;
            if (hasSecond && two >= 1 && two <= groups) {
                appendPair(two);
                i += 3;
            } else if (one >= 1 && one <= groups) {
                appendPair(one);
                i += 2;
            } else {
                out.push_back('$');
                ++i;
            }
        } else {
            out.push_back('$');
            ++i;
        }
    }
}

}  // namespace

RegexObject::RegexObject() = default;
RegexObject::~RegexObject() = default;
RegexObject::RegexObject(const RegexObject& other) = default;
RegexObject& RegexObject::operator=(const RegexObject& other) = default;

bool RegexObject::Create(const Text& pattern, std::optional<bool> ignoreCase,
                         std::optional<bool> multiline, std::optional<bool> global) {
    matches_.reset();
    engine_.reset();
    std::shared_ptr<Engine> engine;
    try {
        engine = std::make_shared<Engine>();
        engine->pattern = pattern;
    } catch (const std::bad_alloc&) {
        return false;
    }
    matchCount_ = 0;
    engine->ignoreCase = ignoreCase.value_or(true);
    engine->multiline = multiline.value_or(true);
    engine->global = global.value_or(true);
    try {
        engine->code = Compile(*engine);
    } catch (const std::bad_alloc&) {
        // Out of memory while compiling is answered like a rejected pattern.
        engine->code.reset();
    }
    if (engine->code) {
        pcre2_pattern_info(engine->code.get(), PCRE2_INFO_CAPTURECOUNT, &engine->groups);
    }
    engine_ = std::move(engine);
    return true;
}

Text RegexObject::GetPattern() const { return engine_ ? engine_->pattern : Text(); }

Text RegexObject::ReplaceMatches(const Text& text, const Text& replacement) const {
    if (!engine_ || !engine_->code) return Text();
    try {
        Decoded subject;
        if (!subject.Decode(text)) return Text();
        Search search(engine_->code.get());
        if (!search.Ready()) return Text();
        Text out;
        std::size_t copied = 0;
        const bool finished =
            search.Run(subject, engine_->global, [&](const PCRE2_SIZE* ovector, std::uint32_t set) {
                const auto [start, end] = PairBytes(subject, ovector, set, 0);
                if (static_cast<std::size_t>(start) > copied) {
                    out.append(text, copied, static_cast<std::size_t>(start) - copied);
                }
                AppendReplacement(out, replacement, text, subject, ovector, set, engine_->groups);
                copied = std::max(copied, static_cast<std::size_t>(end));
            });
        // Like a failed Execute, a run that the engine broke off replaces nothing.
        if (!finished) return Text();
        out.append(text, copied);
        return out;
    } catch (const std::bad_alloc&) {
        return Text();
    }
}

std::int32_t RegexObject::FindMatches(const Text& text) {
    std::shared_ptr<Matches> found;
    if (engine_ && engine_->code) {
        try {
            Decoded subject;
            Search search(engine_->code.get());
            if (subject.Decode(text) && search.Ready()) {
                auto collected = std::make_shared<Matches>();
                collected->pairs = engine_->groups + 1;
                const bool finished = search.Run(
                    subject, engine_->global, [&](const PCRE2_SIZE* ovector, std::uint32_t set) {
                        for (std::uint32_t k = 0; k < collected->pairs; ++k) {
                            const auto [start, end] = PairBytes(subject, ovector, set, k);
                            collected->bounds.push_back(start);
                            collected->bounds.push_back(end);
                        }
                    });
                // A run that the engine broke off (a search limit reached) answers no matches,
                // as a failed Execute does in VBScript: a shortened list would pass for the whole
                // answer.
                if (finished) {
                    collected->Keep(text);
                    found = std::move(collected);
                }
            }
        } catch (const std::bad_alloc&) {
            found.reset();
        }
    }
    matches_ = std::move(found);
    matchCount_ = matches_ ? matches_->Count() : 0;
    return matchCount_;
}

std::int32_t RegexObject::MatchCount() const { return matchCount_; }

Text RegexObject::MatchText(std::int32_t match) const {
    if (!matches_ || match < 1 || match > matches_->Count()) return Text();
    return matches_->Cut(match - 1, 0);
}

Text RegexObject::SubMatchText(std::int32_t match, std::int32_t group) const {
    if (!matches_ || match < 1 || match > matches_->Count()) return Text();
    if (group < 1 || static_cast<std::size_t>(group) >= matches_->pairs) return Text();
    return matches_->Cut(match - 1, static_cast<std::size_t>(group));
}

std::int32_t RegexObject::SubMatchCount() const {
    if (matchCount_ == 0 || !matches_ || matches_->Count() == 0) return 0;
    return static_cast<std::int32_t>(matches_->pairs - 1);
}

}  // namespace torvessa
