// Speed of the formatter on log-line shaped texts, beside glibc's snprintf for scale.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Base/kvFormat.h"
#include "Base/kvStringConversion.h"

namespace {

// Each benchmark here formats or converts fixed input in a loop and hands the result to
// DoNotOptimize, so the compiler cannot drop the work. The two narrow log-line loops take the same
// arguments and differ only in the function called. The later ones write to a string declared
// outside the loop, except the UTF-8 round trip, which creates its strings on every turn.
void BM_kvSprintfLogLine(benchmark::State& state)
{
    // The finished line has 99 characters, so it fits without truncation.
    char buffer[512];
    for (auto _ : state) {
        const int length = KV::kvSprintf(buffer, sizeof(buffer), "%s(%d) : [%s] [%s] %s", "System/kvFile.cpp", 1234,
                                         "error", "none", "system call failed: CopyFile [2:No such file or directory]");
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_kvSprintfLogLine);

void BM_snprintfLogLine(benchmark::State& state)
{
    char buffer[512];
    for (auto _ : state) {
        const int length = std::snprintf(buffer, sizeof(buffer), "%s(%d) : [%s] [%s] %s", "System/kvFile.cpp", 1234,
                                         "error", "none", "system call failed: CopyFile [2:No such file or directory]");
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_snprintfLogLine);

void BM_kvFormatStringWideLogLine(benchmark::State& state)
{
    std::wstring out;
    for (auto _ : state) {
        // In this wide format %s takes wide text and %S narrow text, the Microsoft convention; the
        // argument types must follow it.
        const int length = KV::kvFormatString(out, L"%s(%d) : [%S] [%S] %s\n", L"System/kvFile.cpp", 1234, "error",
                                              "none", L"cannot open /home/user/scenario/data/model.obj");
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_kvFormatStringWideLogLine);

void BM_kvFormatStringNumbers(benchmark::State& state)
{
    std::string out;
    for (auto _ : state) {
        const int length = KV::kvFormatString(out, "%I64u %08lx %f %5.2f", 123456789012ull, 0xBEEFu, 3.25, -1.5);
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_kvFormatStringNumbers);

void BM_kvFormatStringLong(benchmark::State& state)
{
    // The argument sets the text length, and the text is built before timing starts.
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    std::string out;
    for (auto _ : state) {
        const int length = KV::kvFormatString(out, "%s", text.c_str());
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_kvFormatStringLong)->Arg(100)->Arg(5000)->Arg(100000);

void BM_kvUtf8RoundTrip(benchmark::State& state)
{
    const std::wstring text = L"Sc\u00e9nario \u00fcber \u20ac and a plain ASCII tail of some length";
    for (auto _ : state) {
        // The accented letters take two bytes each in UTF-8 and the euro sign three, so the
        // conversion leaves the plain ASCII path.
        const std::wstring back = KV::kvUtf8ToWide(KV::kvWideToUtf8(text));
        benchmark::DoNotOptimize(back.data());
    }
}
BENCHMARK(BM_kvUtf8RoundTrip);

} // namespace

BENCHMARK_MAIN();
