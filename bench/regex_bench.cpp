// RegexObject::FindMatches with the configuration pattern over an 8 MiB GBK page, against two
// baselines over the same page: a plain marker search, and the GBK decoding alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "text/gbk_literal.h"
#include "text/icu_converter.h"
#include "text/regex_object.h"

namespace torvessa {
namespace {

constexpr std::size_t kPageBytes = 8u << 20;

// Mostly ASCII markup with a Chinese phrase every few lines, and the configuration line a few
// lines before the end, where the update check finds it on the real page.
const Text& Page() {
    static const Text page = [] {
        const Text chinese = Gbk("我的网盘文件列表，欢迎下载");
        const Text config =
            Gbk("<div class=\"cfg\">配3【2.1|软件|tool.exe|说明 第一行 第二行】</div>\n");
        Text out;
        out.reserve(kPageBytes + 256);
        for (int line = 0; out.size() + config.size() + 512 < kPageBytes; ++line) {
            out += "<li class=\"row\"><a href='http://files.example/d/" + std::to_string(line) +
                   ".zip' title='file " + std::to_string(line) + "'>";
            if (line % 4 == 0) out += chinese;
            out += "</a><label>" + std::to_string(line * 7 % 1000) + "</label></li>\n";
        }
        out += config;
        while (out.size() < kPageBytes) out += "<p>end of page</p>\n";
        out.resize(kPageBytes);
        return out;
    }();
    return page;
}

void BM_FindMatchesConfigLine(benchmark::State& state) {
    const Text& page = Page();
    RegexObject regex;
    regex.Create(Gbk("配3【(.*?)】"));
    if (regex.FindMatches(page) != 1 ||
        regex.SubMatchText(1, 1) != Gbk("2.1|软件|tool.exe|说明 第一行 第二行")) {
        state.SkipWithError("the configuration line was not found");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(regex.FindMatches(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The same cut with nothing but memmem for the two markers.
void BM_MarkerSearchBaseline(benchmark::State& state) {
    const Text& page = Page();
    const Text open = Gbk("配3【");
    const Text close = Gbk("】");
    for (auto _ : state) {
        const void* start = memmem(page.data(), page.size(), open.data(), open.size());
        const char* from = static_cast<const char*>(start) + open.size();
        const void* end = memmem(from, page.size() - static_cast<std::size_t>(from - page.data()),
                                 close.data(), close.size());
        benchmark::DoNotOptimize(end);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// Decoding the page to UTF-16, without the byte offsets that RegexObject keeps.
void BM_DecodeBaseline(benchmark::State& state) {
    const Text& page = Page();
    std::vector<UChar> units(page.size() + 1);
    for (auto _ : state) {
        UConverter* converter = ThreadConverter(Charset::Gbk);
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t length =
            ucnv_toUChars(converter, units.data(), static_cast<std::int32_t>(units.size()),
                          page.data(), static_cast<std::int32_t>(page.size()), &status);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

#define AGAINST_BASELINE(fn)            \
    BENCHMARK(fn)                       \
        ->Unit(benchmark::kMillisecond) \
        ->Iterations(10)                \
        ->Repetitions(5)                \
        ->DisplayAggregatesOnly(true)
AGAINST_BASELINE(BM_FindMatchesConfigLine);
AGAINST_BASELINE(BM_MarkerSearchBaseline);
AGAINST_BASELINE(BM_DecodeBaseline);

}  // namespace
}  // namespace torvessa

BENCHMARK_MAIN();
