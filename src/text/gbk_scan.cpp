// The passes over large bodies settle 64 bytes (or 16 code units) at a time where the processor
// allows, because the bodies they run over are whole web pages.
#include "text/gbk_scan.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/text_ops.h"

namespace torvessa {
namespace {

// How far ahead the loops over large bodies ask for memory, in bytes.
constexpr std::size_t kPrefetchDistance = 4096;

// One bit per byte of a 64-byte block for the bytes 0x81..0xFE, and one for the zero bytes.
struct BlockMasks {
    std::uint64_t leads = 0;
    std::uint64_t zeros = 0;
};

BlockMasks ClassifyBlock(const unsigned char* block) {
    BlockMasks masks;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + std::ptrdiff_t{16} * k));
        // Adding 0x7F moves 0x81..0xFE onto 0x00..0x7D and every other byte outside that range.
        const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(0x7F));
        const __m128i lead = _mm_andnot_si128(_mm_cmplt_epi8(shifted, _mm_setzero_si128()),
                                              _mm_cmplt_epi8(shifted, _mm_set1_epi8(0x7E)));
        const __m128i zero = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
        masks.leads |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(lead))}
                       << (16 * k);
        masks.zeros |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(zero))}
                       << (16 * k);
    }
#else
    for (int j = 0; j < 64; ++j) {
        masks.leads |= std::uint64_t{IsGbkLead(block[j])} << j;
        masks.zeros |= std::uint64_t{block[j] == 0} << j;
    }
#endif
    return masks;
}

int PopCount(std::uint64_t bits) {
#if defined(__POPCNT__)
    return std::popcount(bits);
#else
    // Without the instruction std::popcount is a library call, which would halve the count's speed.
    bits -= (bits >> 1) & 0x5555555555555555;
    bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<int>((bits * 0x0101010101010101) >> 56);
#endif
}

}  // namespace

// Finds the end of the text and counts its characters read as GBK in one pass over a large body: a
// lead byte takes the byte after it along, whatever it is. A byte is taken along exactly when an
// odd run of lead bytes ends right before it, so 64 bytes are settled at once: the carry of one
// addition tells the parity of every run (the trick fast JSON parsers use for runs of
// backslashes).
GbkReading ReadAsGbk(const Text& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    constexpr std::uint64_t kEvenBits = 0x5555555555555555;
    std::size_t taken = 0;
    // 1 when the last block's final lead byte takes this block's first byte along.
    std::uint64_t firstTaken = 0;
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        // So little work per block leaves too few loads in flight to keep up with memory.
        __builtin_prefetch(bytes + i + kPrefetchDistance);
        const BlockMasks masks = ClassifyBlock(bytes + i);
        if (masks.zeros != 0) break;  // the end is in this block: finished byte by byte below
        const std::uint64_t leads = masks.leads & ~firstTaken;
        const std::uint64_t afterLead = leads << 1 | firstTaken;
        const std::uint64_t oddRunStarts = leads & ~kEvenBits & ~afterLead;
        std::uint64_t runsFromEvenStarts = 0;
        const bool carry = __builtin_add_overflow(oddRunStarts, leads, &runsFromEvenStarts);
        taken +=
            static_cast<std::size_t>(PopCount((kEvenBits ^ (runsFromEvenStarts << 1)) & afterLead));
        firstTaken = carry ? 1 : 0;
    }
    const std::size_t length = i + UpToZero(std::string_view(text).substr(i)).size();
    std::size_t count = i - taken;
    // A lead byte that ended the last block takes its partner along; at the very end of the text
    // there is none, and the lead byte stays one character on its own.
    i += firstTaken;
    while (i < length) {
        i += (IsGbkLead(bytes[i]) && i + 1 < length) ? 2 : 1;
        ++count;
    }
    return {{text.data(), length}, count};
}

// Code units before the first zero unit (all of them when there is none); an odd last byte is no
// unit. Several units are tested at a time because the bodies this runs over are large.
std::size_t UnitsBeforeZero(const Bytes& units) {
    const std::size_t count = units.size() / 2;
    const unsigned char* data = units.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * i + 16));
        const __m128i zeros = _mm_or_si128(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
        if (_mm_movemask_epi8(zeros) != 0) break;
    }
#else
    for (; i + 4 <= count; i += 4) {
        std::uint64_t word;
        std::memcpy(&word, data + 2 * i, sizeof word);
        constexpr std::uint64_t kLow = 0x0001000100010001;
        constexpr std::uint64_t kHigh = 0x8000800080008000;
        if (((word - kLow) & ~word & kHigh) != 0) break;
    }
#endif
    for (; i < count; ++i) {
        if (data[2 * i] == 0 && data[2 * i + 1] == 0) return i;
    }
    return count;
}

}  // namespace torvessa
