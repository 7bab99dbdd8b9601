// kvCompressString against the bare liblzma raw encoder (x86 converter + LZMA1, 8 MiB dictionary, 64 fast
// bytes, normal mode) on the same 16 MiB of mixed data; prints the time ratio of the two measured in this run.
#include "package/kvLzmaStringCodec.h"
#include "benchmarks/kvLzmaCodecOptions.h"
#include "benchmarks/kvScenarioContent.h"

#include <benchmark/benchmark.h>
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kvInputSize = 16u << 20;

// Scenario-like content: markup text, x86 code with calls, runs, float tables and some noise.
const std::string& mixedInput()
{
    static const std::string input = [] {
        std::mt19937 generator(20261221);
        std::string bytes;
        bytes.reserve(kvInputSize + 4096);
        while (bytes.size() < kvInputSize) {
            kvAppendScenarioPiece(bytes, generator, generator() % 5, 64);
        }
        bytes.resize(kvInputSize);
        return bytes;
    }();
    return input;
}

// The bare liblzma call with the filters and settings kvCompressString uses.
std::size_t rawEncode(const std::string& input, std::string& buffer)
{
    lzma_options_lzma options = kvCodecLzmaOptions();
    const lzma_filter filters[] = {
        {LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(input.data()), input.size(),
                               reinterpret_cast<std::uint8_t*>(&buffer[0]), &written, buffer.size()) != LZMA_OK)
        return 0;
    return written;
}

std::string rawBuffer(const std::string& input)
{
    return std::string(input.size() + input.size() / 20 + 65536, '\0');
}

void BM_kvCompressString(benchmark::State& state)
{
    const std::string& input = mixedInput();
    std::string stream;
    for (auto _ : state) {
        if (!KV::kvnPkg::kvCompressString(input, stream, 0))
            state.SkipWithError("kvCompressString failed");
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["output_bytes"] = static_cast<double>(stream.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_RawLiblzmaEncode(benchmark::State& state)
{
    const std::string& input = mixedInput();
    std::string buffer = rawBuffer(input);
    std::size_t written = 0;
    for (auto _ : state) {
        written = rawEncode(input, buffer);
        if (written == 0)
            state.SkipWithError("lzma_raw_buffer_encode failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["output_bytes"] = static_cast<double>(written + 15);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

std::vector<double> pairRatios;
double oursTotal = 0;
double rawTotal = 0;

// The machine's load drifts over seconds, so each iteration times the two back to back (alternating which
// goes first) and keeps their ratio; the median of these ratios is the figure.
void BM_CompressStringOverRawPaired(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::string& input = mixedInput();
    std::string buffer = rawBuffer(input);
    std::string stream;
    pairRatios.clear();
    oursTotal = 0;
    rawTotal = 0;
    for (auto _ : state) {
        double oursTime = 0;
        double rawTime = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (pairRatios.size() % 2 == 0);
            const Clock::time_point start = Clock::now();
            if (oursNow)
                KV::kvnPkg::kvCompressString(input, stream, 0);
            else
                rawEncode(input, buffer);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            (oursNow ? oursTime : rawTime) = seconds;
        }
        pairRatios.push_back(oursTime / rawTime);
        oursTotal += oursTime;
        rawTotal += rawTime;
    }
    std::vector<double> sorted = pairRatios;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_ratio"] = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
}

// Each of the two alone for their throughput; the paired runs for the ratio.
BENCHMARK(BM_kvCompressString)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawLiblzmaEncode)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CompressStringOverRawPaired)->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    mixedInput();
    benchmark::RunSpecifiedBenchmarks();
    if (!pairRatios.empty()) {
        std::vector<double> sorted = pairRatios;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        std::printf("kvCompressString / raw liblzma time on 16 MiB of mixed data, per back-to-back pair:");
        for (double ratio : pairRatios)
            std::printf(" %.3f", ratio);
        const double totals = oursTotal / rawTotal;
        std::printf("\nmedian ratio %.3f (%+.1f %%), ratio of the totals %.3f (%+.1f %%); goal within 5 %%\n",
                    median, (median - 1.0) * 100.0, totals, (totals - 1.0) * 100.0);
    }
    benchmark::Shutdown();
    return 0;
}
