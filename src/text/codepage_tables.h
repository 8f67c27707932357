// Tables built once per process from ICU, which the conversions walk instead of calling ICU per
// character: GBK encoding of every BMP code unit, and traditional to simplified in GBK.
#pragma once

#include <unicode/utypes.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace torvessa {

// The GBK form of every BMP code unit, read from ICU's converter one character at a time, once
// per process: walking this table encodes a large body about twice as fast as ICU's converter
// loop, with the same mapping. 0 means no form (the surrogates included); values below 0x100 are
// one byte, the others two, lead byte high.
struct GbkEncodeTable {
    bool usable = false;
    std::array<std::uint16_t, 65536> code{};
};

const GbkEncodeTable& TheGbkEncodeTable();

enum class Unencodable { Substitute, Stop };

struct Encoded {
    std::size_t bytes = 0;  // written
    bool stopped = false;   // at a character without a GBK form
};

// Encodes units into GBK at `out`, which has room for two bytes per unit. A character without a
// GBK form becomes "?" (one for a surrogate pair, as ICU does) or ends the output.
Encoded EncodeGbk(const GbkEncodeTable& table, const UChar* source, const UChar* sourceEnd,
                  char* out, Unencodable unencodable);

// Replaces each traditional character of the GBK text by its simplified form, which always has the
// same length.
void SimplifyInPlace(char* text, std::size_t length);

}  // namespace torvessa
