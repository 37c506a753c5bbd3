/*
 * Times cutting a cookie file into lines and turning a wide string into UTF-8 and back, on texts
 * built once outside the timed loop.
 */
#include "base/textconv.h"
#include "base/textutil.h"

#include <benchmark/benchmark.h>

// The cookie and key=value answers are cut with these helpers on every sign-in.
static void BM_SplitAllCookieFile(benchmark::State& state)
{
    std::string text;
    // Ten lines of 55 bytes and ninety of 56 make 5,590 bytes a pass.
    for (int i = 0; i < 100; ++i)
        text += "10.1.2.20\tFALSE\t/\tFALSE\t0\tJSESSIONID" + std::to_string(i) + "\tABCDEF0123456789\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitAll("\n", text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SplitAllCookieFile);

static void BM_Utf8RoundTrip(benchmark::State& state)
{
    // Three UTF-8 bytes a character: 12,288 in between.
    const std::wstring text(4096, L'你');
    for (auto _ : state)
        benchmark::DoNotOptimize(WideFromUtf8(Utf8FromWide(text)));
}
BENCHMARK(BM_Utf8RoundTrip);

BENCHMARK_MAIN();
