// Code-page conversion throughput: UTF-8 and Big5 answers to GBK, against glibc iconv(3) doing the
// same conversion on the same bytes in the same run.
#include <iconv.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "text/codepage.h"
#include "text/gbk_literal.h"

namespace torvessa {
namespace {

constexpr std::size_t kLargeBody = std::size_t{64} << 20;
constexpr std::size_t kSmallBody = std::size_t{1} << 20;

// Whole copies of `line` up to `size` bytes, so no character is cut at the end.
std::string Repeat(const std::string& line, std::size_t size) {
    std::string body;
    body.reserve(size);
    while (body.size() + line.size() <= size) body += line;
    return body;
}

// A resolver-like answer: mostly Chinese, with the ASCII of keys, numbers and addresses.
const std::string& ChineseUtf8() {
    static const std::string body = Repeat(
        "{\"name\":\"分享的文件名称与下载地址说明文档（第二版）.zip\",\"size\":\"12.5 MB\","
        "\"desc\":\"这是一段用于测试编码转换速度的中文文本，包含标点符号、数字和少量英文。"
        "用户把网盘的分享链接粘贴到地址框里，然后按下按钮，程序会解析出直接下载地址。\"}\n",
        kLargeBody);
    return body;
}

const std::string& TraditionalUtf8() {
    static const std::string body =
        Repeat("這是繁體中文的網頁內容，請點擊下載檔案。軟體說明：本程式會把連結轉換為直接位址。\n",
               kSmallBody);
    return body;
}

const std::string& TraditionalBig5() {
    static const std::string body =
        Utf16ToCodePage(Utf16FromCodePage(TraditionalUtf8()), kCodePageBig5);
    return body;
}

const std::string& TraditionalGbk() {
    static const std::string body = Gbk(TraditionalUtf8());
    return body;
}

// The baseline: one iconv(3) call over the whole body. GBK never takes more bytes than UTF-8 or
// Big5 for the same characters, so a buffer of the input's size always has room.
bool IconvConvert(const char* to, const char* from, const std::string& in, std::string* out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out->assign(in.size(), '\0');
    char* source = const_cast<char*>(in.data());
    std::size_t sourceLeft = in.size();
    char* target = out->data();
    std::size_t targetLeft = out->size();
    const std::size_t result = iconv(cd, &source, &sourceLeft, &target, &targetLeft);
    iconv_close(cd);
    out->resize(out->size() - targetLeft);
    return result != static_cast<std::size_t>(-1);
}

// Both sides must do the same work: their outputs are compared once before timing.
bool SameAsIconv(const Text& ours, const char* to, const char* from, const std::string& in) {
    std::string theirs;
    return IconvConvert(to, from, in, &theirs) && theirs == ours;
}

void BM_Utf8ToAnsi(benchmark::State& state) {
    const std::string& in = ChineseUtf8();
    if (!SameAsIconv(Utf8ToAnsi(in), "GBK", "UTF-8", in)) {
        state.SkipWithError("Utf8ToAnsi and iconv disagree on the data");
        return;
    }
    for (auto _ : state) {
        Text out = Utf8ToAnsi(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_IconvUtf8ToGbk(benchmark::State& state) {
    const std::string& in = ChineseUtf8();
    std::string out;
    for (auto _ : state) {
        if (!IconvConvert("GBK", "UTF-8", in, &out)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_Big5ToGbk(benchmark::State& state) {
    const std::string& in = TraditionalBig5();
    if (!SameAsIconv(Big5ToGbk(in), "GBK", "BIG5", in)) {
        state.SkipWithError("Big5ToGbk and iconv disagree on the data");
        return;
    }
    for (auto _ : state) {
        Text out = Big5ToGbk(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_IconvBig5ToGbk(benchmark::State& state) {
    const std::string& in = TraditionalBig5();
    std::string out;
    for (auto _ : state) {
        if (!IconvConvert("GBK", "BIG5", in, &out)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_Big5ToGbkSimplified(benchmark::State& state) {
    const std::string& in = TraditionalBig5();
    benchmark::DoNotOptimize(Big5ToGbkSimplified(in));  // the table is built once, untimed
    for (auto _ : state) {
        Text out = Big5ToGbkSimplified(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_TraditionalToSimplified(benchmark::State& state) {
    const std::string& in = TraditionalGbk();
    benchmark::DoNotOptimize(TraditionalToSimplified(in));  // the table is built once, untimed
    for (auto _ : state) {
        Text out = TraditionalToSimplified(in);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

// The large bodies take a few hundred milliseconds a pass: a fixed, small number of passes.
BENCHMARK(BM_Utf8ToAnsi)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_IconvUtf8ToGbk)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Big5ToGbk)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_IconvBig5ToGbk)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Big5ToGbkSimplified)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TraditionalToSimplified)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace torvessa

BENCHMARK_MAIN();
