// What the fuzz targets share: the reading of an input, the check that turns a broken property
// into a finding, the entry point (a target defines fuzz::TestOneInput) and a literal FindText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fuzz {

// Thrown instead of stopping when a long run is asked to keep going past its findings.
struct Finding {};

inline const std::uint8_t* currentData = nullptr;
inline std::size_t currentSize = 0;

// A broken property stops the run like a crash, so that libFuzzer keeps the input. A long run
// started with TORVESSA_FUZZ_KEEP_GOING=<folder> instead saves the first input that breaks each
// check there and goes on, so that one open finding does not hide the others for the rest of it.
[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
    const char* keepGoing = std::getenv("TORVESSA_FUZZ_KEEP_GOING");
    if (keepGoing == nullptr || *keepGoing == '\0') {
        std::fprintf(stderr, "PROPERTY FAILED %s:%d: %s\n", file, line, what);
        std::abort();
    }
    static std::set<int> seen;
    if (seen.insert(line).second) {
        std::fprintf(stderr, "PROPERTY FAILED %s:%d: %s\n", file, line, what);
        // "x": a restarted run keeps the first input found for the check.
        const std::string path = std::string(keepGoing) + "/property-line-" + std::to_string(line);
        if (std::FILE* f = std::fopen(path.c_str(), "wbx")) {
            std::fwrite(currentData, 1, currentSize, f);
            std::fclose(f);
        }
    }
    throw Finding{};
}

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::fuzz::Fail(__FILE__, __LINE__, #condition))

// An input is fields split at zero bytes, which no text holds. The first field steers the run
// (switches, positions, counts); the others are texts.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) {
        const char* p = reinterpret_cast<const char*>(data);
        const char* end = p + size;
        std::vector<std::string> fields;
        for (;;) {
            const char* zero = static_cast<const char*>(std::memchr(p, 0, end - p));
            fields.emplace_back(p, zero == nullptr ? end : zero);
            if (zero == nullptr) break;
            p = zero + 1;
        }
        control_ = fields.front();
        texts_.assign(fields.begin() + 1, fields.end());
    }

    // 0 once the first field is used up.
    std::uint8_t Byte() {
        return at_ < control_.size() ? static_cast<std::uint8_t>(control_[at_++]) : 0;
    }
    bool Flag() { return (Byte() & 1) != 0; }

    // Mostly small values around the ends of short texts, now and then the extremes of the
    // integer types, where off-by-one and overflow faults live, or any other value.
    std::int64_t Number() {
        const std::uint8_t b = Byte();
        if (b < 0xF0) return static_cast<std::int64_t>(b) - 16;
        switch (b) {
            case 0xF0:
                return std::numeric_limits<std::int64_t>::min();
            case 0xF1:
                return std::numeric_limits<std::int64_t>::max();
            case 0xF2:
                return std::numeric_limits<std::int32_t>::min();
            case 0xF3:
                return std::numeric_limits<std::int32_t>::max();
            default:
                break;
        }
        const std::uint64_t raw = Bits();
        return static_cast<std::int64_t>((b & 1) != 0 ? 0 - raw : raw);
    }
    std::optional<std::int64_t> MaybeNumber() {
        if (!Flag()) return std::nullopt;
        return Number();
    }

    // Any 64 bits, as nine digits of base 255 (taken modulo 2^64), least significant first, each
    // byte one more than its digit (the field holds no zero byte).
    std::uint64_t Bits() {
        std::uint64_t value = 0;
        std::uint64_t scale = 1;
        for (int i = 0; i < 9; ++i, scale *= 255) {
            const std::uint8_t d = Byte();
            value += (d == 0 ? 0 : d - 1) * scale;
        }
        return value;
    }

    // The next text field; "" once there are no more.
    std::string Text() { return next_ < texts_.size() ? texts_[next_++] : std::string(); }

  private:
    std::string control_;
    std::size_t at_ = 0;
    std::vector<std::string> texts_;
    std::size_t next_ = 0;
};

inline bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }
inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// FindText stepped out literally: one character at a time from the origin, the needle compared
// at each character start, the search ended by a lone lead byte in the last position.
inline std::int64_t ReferenceFind(const std::string& text, const std::string& needle,
                                  std::optional<std::int64_t> start, bool ignoreCase) {
    const std::int64_t origin = (start && *start >= 1) ? *start - 1 : 0;
    if (origin >= static_cast<std::int64_t>(text.size())) return -1;
    if (needle.empty()) return 1;
    for (std::size_t i = static_cast<std::size_t>(origin); i < text.size();
         i += IsHigh(text[i]) ? 2 : 1) {
        if (IsHigh(text[i]) && i + 1 == text.size()) return -1;
        if (text.size() - i < needle.size()) continue;
        bool equal = true;
        for (std::size_t k = 0; k < needle.size() && equal; ++k) {
            equal = ignoreCase ? FoldAscii(text[i + k]) == FoldAscii(needle[k])
                               : text[i + k] == needle[k];
        }
        if (equal) return static_cast<std::int64_t>(i) + 1;
    }
    return -1;
}

// Defined by each target.
void TestOneInput(Input& in);

}  // namespace fuzz

// Undefined behaviour ends the run like any other fault, unless UBSAN_OPTIONS says otherwise.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

// A sanitizer report that does not end the run (a keep-going run reports undefined behaviour and
// goes on) leaves no crash file behind, so the input is saved here, once per distinct report.
extern "C" void __sanitizer_report_error_summary(const char* summary) {
    std::fprintf(stderr, "%s\n", summary);
    const char* keepGoing = std::getenv("TORVESSA_FUZZ_KEEP_GOING");
    if (keepGoing == nullptr || *keepGoing == '\0' || fuzz::currentData == nullptr) return;
    const std::string path = std::string(keepGoing) + "/sanitizer-" +
                             std::to_string(std::hash<std::string>()(summary) % 1000000007);
    if (std::FILE* f = std::fopen(path.c_str(), "wbx")) {
        std::fwrite(fuzz::currentData, 1, fuzz::currentSize, f);
        std::fclose(f);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::currentData = data;
    fuzz::currentSize = size;
    fuzz::Input in(data, size);
    try {
        fuzz::TestOneInput(in);
    } catch (const fuzz::Finding&) {
    }
    return 0;
}
