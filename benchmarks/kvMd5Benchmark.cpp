// MD5 throughput on 64 MiB against OpenSSL's EVP MD5 in the same run; each iteration times the two back to
// back (alternating which goes first) and the median of the throughput ratios is the figure; goal at least
// 0.8.
#include "package/kvMd5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Fills the buffer on the first call and returns the same string afterwards. The fixed seed gives
// the same bytes in every run.
const std::string& input()
{
    static const std::string bytes = [] {
        std::mt19937 random(1321);
        std::string data(64u << 20, '\0');
        for (char& byte : data)
            byte = static_cast<char>(random() & 0xFF);
        return data;
    }();
    return bytes;
}

void ourDigest(const std::string& data, unsigned char* digest)
{
    // The order init, update, final is required, and digest must have room for 16 bytes.
    KV::kvnPkg::kvcMd5Context context;
    KV::kvnPkg::kvcMd5Context::init(context);
    KV::kvnPkg::kvcMd5Context::update(context, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    KV::kvnPkg::kvcMd5Context::final(context, digest);
}

bool opensslDigest(const std::string& data, unsigned char* digest)
{
    unsigned int length = 0;
    return EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) == 1;
}

// Carries the figure from the paired benchmark to main. It stays 0 if a filter leaves that
// benchmark out.
double medianRatio = 0;

void BM_Md5(benchmark::State& state)
{
    unsigned char digest[16];
    for (auto _ : state) {
        ourDigest(input(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond);

void BM_OpenSslEvpMd5(benchmark::State& state)
{
    unsigned char digest[16];
    for (auto _ : state) {
        if (!opensslDigest(input(), digest))
            state.SkipWithError("EVP_Digest failed");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_OpenSslEvpMd5)->Unit(benchmark::kMillisecond);

void BM_Md5ThroughputOverOpenSslPaired(benchmark::State& state)
{
    std::vector<double> ratios;
    unsigned char ours[16];
    unsigned char theirs[16];
    for (auto _ : state) {
        double oursTime = 0;
        double theirTime = 0;
        for (int turn = 0; turn < 2; ++turn) {
            // With no ratios yet, turn 0 gives true == true, so ours goes first; with one ratio
            // stored, turn 0 gives true == false and OpenSSL goes first.
            const bool oursNow = (turn == 0) == (ratios.size() % 2 == 0);
            const Clock::time_point start = Clock::now();
            if (oursNow)
                ourDigest(input(), ours);
            else
                opensslDigest(input(), theirs);
            (oursNow ? oursTime : theirTime) = std::chrono::duration<double>(Clock::now() - start).count();
        }
        // The comparison comes after both clock readings, so it does not affect the ratio.
        if (!std::equal(ours, ours + 16, theirs))
            state.SkipWithError("the digests differ");
        // Throughput is the inverse of time, so the times are divided the other way round: 80 ms
        // for OpenSSL and 100 ms for ours gives 0.8.
        ratios.push_back(theirTime / oursTime);  // throughput ratio: ours over OpenSSL's
    }
    std::sort(ratios.begin(), ratios.end());
    // Nine iterations put the median at index 4; an even count would take the upper of the two
    // middle values.
    medianRatio = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["median_throughput_ratio"] = medianRatio;
}
BENCHMARK(BM_Md5ThroughputOverOpenSslPaired)->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Generating the data here keeps it out of the first benchmark's timed loop, which would
    // otherwise make the first call.
    input();
    benchmark::RunSpecifiedBenchmarks();
    std::printf("MD5 throughput / OpenSSL EVP MD5 on 64 MiB: median ratio %.3f; goal at least 0.8\n", medianRatio);
    benchmark::Shutdown();
    return 0;
}
