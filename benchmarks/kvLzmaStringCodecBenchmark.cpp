// kvCompressString against the bare liblzma raw encoder (x86 converter + LZMA1, 8 MiB dictionary, 64 fast
// bytes, normal mode) on the same 16 MiB of mixed data; prints the time ratio of the two from this run.
#include "package/kvLzmaStringCodec.h"

#include <benchmark/benchmark.h>
#include <lzma.h>

#include <cstdint>
#include <cstdio>
#include <map>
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
            switch (generator() % 5) {
            case 0:
                bytes += "<object id=\"" + std::to_string(generator() % 5000) +
                         "\" tracking=\"marker\" visible=\"true\" scale=\"1.0\"/>\n";
                break;
            case 1: {
                for (int call = 0; call < 16; ++call) {
                    bytes += "\x55\x8B\xEC\xE8";
                    const std::uint32_t target = generator() % 0x40000;
                    for (int shift = 0; shift < 32; shift += 8)
                        bytes += static_cast<char>((target >> shift) & 0xFF);
                }
                break;
            }
            case 2:
                bytes.append(generator() % 512, static_cast<char>(generator() % 3));
                break;
            case 3:
                for (int value = 0; value < 32; ++value) {
                    const float sample = static_cast<float>(generator() % 1000) / 64.0f;
                    bytes.append(reinterpret_cast<const char*>(&sample), sizeof(sample));
                }
                break;
            default:
                for (int noise = 0; noise < 64; ++noise)
                    bytes += static_cast<char>(generator() & 0xFF);
            }
        }
        bytes.resize(kvInputSize);
        return bytes;
    }();
    return input;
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
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.dict_size = 8u << 20;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.mode = LZMA_MODE_NORMAL;
    options.nice_len = 64;
    options.mf = LZMA_MF_BT4;
    options.depth = 0;
    options.ext_flags = 0;
    const lzma_filter filters[] = {
        {LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string buffer(input.size() + input.size() / 20 + 65536, '\0');
    std::size_t written = 0;
    for (auto _ : state) {
        written = 0;
        if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(input.data()),
                                   input.size(), reinterpret_cast<std::uint8_t*>(&buffer[0]), &written,
                                   buffer.size()) != LZMA_OK)
            state.SkipWithError("lzma_raw_buffer_encode failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["output_bytes"] = static_cast<double>(written + 15);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// One compression per repetition; repetitions of the two are interleaved so that load on the machine
// falls on both alike, and the fastest repetition of each is compared.
BENCHMARK(BM_kvCompressString)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_RawLiblzmaEncode)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

class kvcRatioReporter : public benchmark::ConsoleReporter {
public:
    struct Best {
        double realTime = 0;
        double cpuTime = 0;
    };
    std::map<std::string, Best> best;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            Best& entry = best[run.run_name.function_name];
            if (entry.realTime == 0 || run.GetAdjustedRealTime() < entry.realTime)
                entry.realTime = run.GetAdjustedRealTime();
            if (entry.cpuTime == 0 || run.GetAdjustedCPUTime() < entry.cpuTime)
                entry.cpuTime = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, &interleave[0]);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    mixedInput();
    kvcRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.best.find("BM_kvCompressString");
    const auto raw = reporter.best.find("BM_RawLiblzmaEncode");
    if (ours != reporter.best.end() && raw != reporter.best.end() && raw->second.realTime > 0 &&
        raw->second.cpuTime > 0) {
        const double realRatio = ours->second.realTime / raw->second.realTime;
        const double cpuRatio = ours->second.cpuTime / raw->second.cpuTime;
        std::printf("kvCompressString / raw liblzma on 16 MiB of mixed data (fastest of each): "
                    "time ratio %.3f (%+.1f %%), CPU ratio %.3f (%+.1f %%); goal within 5 %%\n",
                    realRatio, (realRatio - 1.0) * 100.0, cpuRatio, (cpuRatio - 1.0) * 100.0);
    }
    benchmark::Shutdown();
    return 0;
}
