// Cost of the text operations as the input doubles (8 MiB against 16 MiB), and the searches on
// 64 MiB against a plain memmem loop over the same data.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>

#include "bench_data.h"
#include "text/extract.h"
#include "text/text_ops.h"

namespace torvessa::bench {
namespace {

// Built once, before any timing starts, so converting the literal never enters a measurement; the
// searches and BM_TextBetween share this one needle.
const std::string kAbsent = Gbk("配3【");

// The argument counts MiB: shifting left by 20 multiplies by 1,048,576, so Arg(8) is 8,388,608
// bytes and Arg(64) is 67,108,864.
std::size_t SizeArg(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0)) << 20;
}

void BM_FindText(benchmark::State& state) {
    // The page is made outside the timed loop, so only the search is measured.
    const std::string page = MakePage(SizeArg(state));
    for (auto _ : state) benchmark::DoNotOptimize(FindText(page, kAbsent));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

// The baseline: the same search with nothing but memmem.
void BM_MemmemFind(benchmark::State& state) {
    const std::string page = MakePage(SizeArg(state));
    for (auto _ : state) {
        // DoNotOptimize keeps the result alive, so the compiler cannot drop a call whose answer is
        // otherwise unused.
        benchmark::DoNotOptimize(memmem(page.data(), page.size(), kAbsent.data(), kAbsent.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_RemoveAllOf(benchmark::State& state) {
    const std::string page = MakePage(SizeArg(state));
    for (auto _ : state) benchmark::DoNotOptimize(RemoveAllOf(page, "\\"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

// The baseline: delete every backslash with a string_view::find loop, ignoring characters.
void BM_FindLoopRemove(benchmark::State& state) {
    const std::string page = MakePage(SizeArg(state));
    for (auto _ : state) {
        std::string out;
        // A fresh output each iteration, reserved to the whole page, so the loop times the copying
        // rather than repeated growth of the string.
        out.reserve(page.size());
        const std::string_view view(page);
        std::size_t pos = 0;
        // Each hit copies the run before it and skips the backslash: for a\b\c the hits at 1 and 3
        // copy a and b, the tail after the loop copies c, giving abc.
        for (std::size_t hit = view.find('\\'); hit != std::string_view::npos;
             hit = view.find('\\', pos)) {
            out.append(view.substr(pos, hit - pos));
            pos = hit + 1;
        }
        out.append(view.substr(pos));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_ReplaceSubtext(benchmark::State& state) {
    const std::string page = MakePage(SizeArg(state));
    for (auto _ : state) benchmark::DoNotOptimize(ReplaceSubtext(page, "span", "em"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_ReplaceSubtextIgnoringCase(benchmark::State& state) {
    const std::string page = MakePage(SizeArg(state));
    for (auto _ : state) {
        // Only the last argument differs from BM_ReplaceSubtext; with it false and the needle
        // written in upper case, matches depend on case being ignored.
        benchmark::DoNotOptimize(
            ReplaceSubtext(page, "SPAN", "em", std::nullopt, std::nullopt, false));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_SplitText(benchmark::State& state) {
    const std::string page = MakePage(SizeArg(state));
    for (auto _ : state) benchmark::DoNotOptimize(SplitText(page, "\n"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_TextBetween(benchmark::State& state) {
    std::string page = MakePage(SizeArg(state));
    // Appended once, after the generated text, so the cut has a start marker, the text 1.0|x and a
    // closing marker to find.
    page += kAbsent + "1.0|x" + Gbk("】");
    for (auto _ : state) benchmark::DoNotOptimize(TextBetween(page, kAbsent, Gbk("】")));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

// 100,000 escapes in 8 MiB, 200,000 in 16 MiB.
void BM_UnescapeUnicode(benchmark::State& state) {
    const std::size_t size = SizeArg(state);
    // size >> 23 counts whole 8 MiB blocks, so 8 MiB gives 1 and 16 MiB gives 2, keeping the
    // escape density the same as the size doubles.
    const std::string page = MakeEscapedJson(size, 100000 * (size >> 23));
    for (auto _ : state) benchmark::DoNotOptimize(UnescapeUnicode(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

// Each operation runs at 8 and 16 MiB for at least half a second; a time about twice the smaller
// one shows cost growing linearly with the input.
#define DOUBLING(fn) BENCHMARK(fn)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(0.5)
DOUBLING(BM_FindText);
DOUBLING(BM_RemoveAllOf);
DOUBLING(BM_ReplaceSubtext);
DOUBLING(BM_ReplaceSubtextIgnoringCase);
DOUBLING(BM_SplitText);
DOUBLING(BM_TextBetween);
DOUBLING(BM_UnescapeUnicode);

// At 64 MiB each library operation is registered just before its hand-written baseline, so each
// pair sits side by side in the output.
#define AGAINST_BASELINE(fn) BENCHMARK(fn)->Arg(64)->Unit(benchmark::kMillisecond)->MinTime(1.0)
AGAINST_BASELINE(BM_FindText);
AGAINST_BASELINE(BM_MemmemFind);
AGAINST_BASELINE(BM_RemoveAllOf);
AGAINST_BASELINE(BM_FindLoopRemove);

}  // namespace
}  // namespace torvessa::bench

BENCHMARK_MAIN();
