// Fuzzes what the resolve command does with the resolver's answer: conversion, backslash removal,
// the cuts by markers with the fallback on the raw answer, and the size display on the window.
#include <cmath>
#include <cstdint>
#include <string>

#include "app/main_window.h"
#include "app/resolve_command.h"
#include "fuzz_support.h"
#include "text/codepage.h"
#include "text/extract.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace {

using std::string;
using torvessa::Control;
using torvessa::FindText;
using torvessa::Property;

const string kNameStart = "files\":\"";
const string kNameEnd = "\",\"download";
const string kAddressStart = "\"download\":\"";
const string kAddressEnd = "\",\"error";

// A field cut by its markers stands between them in the text it was cut from, and holds no end
// marker of its own.
void CheckCut(const string& text, const string& field, const string& start, const string& end) {
    if (field.empty()) return;
    FUZZ_CHECK(text.find(start + field + end) != string::npos);
    FUZZ_CHECK(FindText(field, end) == -1);
}

// The file name the way the command takes it: escapes decoded before the backslashes go.
string FileName(const string& answer) {
    const string cut = torvessa::TextBetween(answer, kNameStart, kNameEnd);
    const string name = torvessa::RemoveAllOf(torvessa::UnescapeUnicode(cut), "\\");
    CheckCut(answer, cut, kNameStart, kNameEnd);
    FUZZ_CHECK(name.size() <= cut.size());
    FUZZ_CHECK(FindText(name, "\\") == -1);
    return name;
}

void CheckParse(const string& raw) {
    const string converted = torvessa::Utf8ToAnsi(raw);
    const string answer = torvessa::RemoveAllOf(converted, "\\");
    FUZZ_CHECK(FindText(answer, "\\") == -1);
    FileName(converted);
    const string address = torvessa::TextBetween(answer, kAddressStart, kAddressEnd);
    CheckCut(answer, address, kAddressStart, kAddressEnd);
    FUZZ_CHECK(FindText(address, "\\") == -1);
    if (address.empty()) {
        const string fallback = torvessa::RemoveAllOf(raw, "\\");
        const string second = torvessa::TextBetween(fallback, kAddressStart, kAddressEnd);
        CheckCut(fallback, second, kAddressStart, kAddressEnd);
        FileName(raw);
    }
}

// 标签5 holds a byte count; afterwards it holds megabytes to two places, and 标签6 shows them, or
// gigabytes from seven characters on.
void CheckSize(torvessa::MainWindow& w, const string& caption, bool fromProbe) {
    w.WriteProperty(Control::标签5, Property::Caption, caption);
    torvessa::ShowSize(w);
    const string megabytes = w.ReadText(Control::标签5, Property::Caption);
    const string shown = w.ReadText(Control::标签6, Property::Caption);
    const double exact = static_cast<double>(torvessa::TextToInt64(caption)) / 1048576;
    const double value = torvessa::TextToReal(megabytes);
    // Two places, after a trip through a single, which keeps about seven digits.
    FUZZ_CHECK(std::fabs(value - exact) <= 0.005 + 1e-9 + std::fabs(exact) * 2e-7);
    if (fromProbe) {
        // A 32-bit count is below 2048 megabytes: at most four digits before the point.
        const std::size_t point = megabytes.find('.');
        const std::size_t sign = megabytes[0] == '-' ? 1 : 0;
        FUZZ_CHECK((point == string::npos ? megabytes.size() : point) - sign <= 4);
    }
    if (megabytes.size() < 7) {
        FUZZ_CHECK(shown == megabytes + " MB");
        return;
    }
    FUZZ_CHECK(shown.size() > 3 && shown.compare(shown.size() - 3, 3, " GB") == 0);
    const double gigabytes = torvessa::TextToReal(shown.substr(0, shown.size() - 3));
    const double whole = static_cast<double>(torvessa::TextToInt64(megabytes)) / 1024;
    FUZZ_CHECK(std::fabs(gigabytes - whole) <= 0.005 + 1e-9 + std::fabs(whole) * 1e-12);
}

}  // namespace

void fuzz::TestOneInput(Input& in) {
    CheckParse(in.Text());

    static torvessa::MainWindow window;
    const bool fromProbe = in.Flag();
    const string caption =
        fromProbe ? torvessa::IntToText(static_cast<std::int32_t>(in.Number())) : in.Text();
    CheckSize(window, caption, fromProbe);
}
