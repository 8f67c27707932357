// ICU converters owned by RAII handles, and one cached converter per thread and charset (a
// converter must not be shared between threads).
#pragma once

#include <memory>

#include <unicode/ucnv.h>

namespace torvessa {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

enum class Charset { Gbk, Big5, Utf8 };

// The ICU name of a charset: the Windows code pages 936 and 950 and UTF-8.
const char* CharsetName(Charset charset);

// Opens a new converter; null when ICU has none by that name.
ConverterPtr OpenConverter(Charset charset);

// The calling thread's converter for the charset, reset and with ICU's default callbacks; null
// when it cannot be opened. Callers that change callbacks or substitutes restore nothing: every
// call hands it out freshly reset.
UConverter* ThreadConverter(Charset charset);

// The calling thread's converter, reset, that reads each malformed or unmapped sequence as one "?"
// and writes one "?" byte for each character the charset lacks; null when it cannot be opened.
// This is how the Windows conversions read the double-byte code pages, and the widgets show a
// lost character the same way.
UConverter* QuestionMarkConverter(Charset charset);

}  // namespace torvessa
