// Benchmarks of the content cipher, each comparison measured inside one run and printed as ratios:
// - kvRsaPrivateEncryptBlocks against a bare OpenSSL loop over the same blocks with the same key, with the
//   fixed cost of every call (reading the key from PEM and checking the pair) reported apart
//   (goal: the block loop within 10 % of the bare loop);
// - kvCryptMethod25Encrypt throughput in MB/s and the peak of the heap it allocates against the input size
//   (goal: below 2.2; the LZMA encoder's own tables come from liblzma's allocator and are not counted),
//   with the share of kvCompressString alone beside it;
// - kvCryptMethod25Encrypt on 16 MiB with one thread and with every core (the RSA blocks of the one call
//   shared out; its LZMA stream cannot be split).
#include "Base/kvWorkerPool.h"
#include "package/kvCryptMethod25.h"
#include "package/kvKeyMaterial.h"
#include "package/kvLzmaStringCodec.h"
#include "package/kvRsaBlockCipher.h"
#include "package/kvTestRsaKeys.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Heap accounting through the global operator new: the bytes live now and the highest level reached.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
constexpr std::size_t sizePrefix = alignof(std::max_align_t);

void* countedAllocate(std::size_t size)
{
    void* block = std::malloc(size + sizePrefix);
    if (block == nullptr)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t live = liveBytes.fetch_add(size) + size;
    std::size_t peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + sizePrefix;
}

void countedRelease(void* pointer) noexcept
{
    if (pointer == nullptr)
        return;
    void* block = static_cast<char*>(pointer) - sizePrefix;
    liveBytes.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}

} // namespace

void* operator new(std::size_t size)
{
    return countedAllocate(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocate(size);
}
void operator delete(void* pointer) noexcept
{
    countedRelease(pointer);
}
void operator delete[](void* pointer) noexcept
{
    countedRelease(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    countedRelease(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    countedRelease(pointer);
}

namespace {

using namespace KV::kvnPkg;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Text, zero runs, x86-like code and random bytes in 64 KiB stretches.
std::string mixedData(std::size_t length)
{
    std::mt19937 random(25);
    std::string data;
    data.reserve(length);
    const std::string sentence = "<node name=\"camera\" position=\"0.0 1.5 -2.0\" visible=\"true\"/>\n";
    for (std::size_t stretch = 0; data.size() < length; ++stretch) {
        const std::size_t end = std::min(length, data.size() + 65536);
        switch (stretch % 4) {
        case 0:
            while (data.size() < end)
                data += sentence.substr(0, std::min(sentence.size(), end - data.size()));
            break;
        case 1: data.append(end - data.size(), '\0'); break;
        case 2:
            while (data.size() < end)
                data += static_cast<char>(data.size() % 5 == 0 ? 0xE8 : random() % 16);
            break;
        default:
            while (data.size() < end)
                data += static_cast<char>(random() & 0xFF);
            break;
        }
    }
    return data;
}

std::string randomData(std::size_t length)
{
    std::mt19937 random(7);
    std::string data(length, '\0');
    for (char& byte : data)
        byte = static_cast<char>(random() & 0xFF);
    return data;
}

// The bare loop: the same chunks with the same key, one EVP context, no checks.
bool bareOpenSslLoop(EVP_PKEY* key, const std::string& input, std::vector<unsigned char>& output)
{
    const std::size_t blockSize = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    const std::size_t chunkSize = blockSize - 11;
    const std::size_t count = (input.size() + chunkSize - 1) / chunkSize;
    output.resize(count * blockSize);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    bool done = context != nullptr && EVP_PKEY_sign_init(context) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) > 0;
    for (std::size_t i = 0; done && i < count; ++i) {
        const std::size_t chunk = i + 1 == count ? input.size() - i * chunkSize : chunkSize;
        std::size_t written = blockSize;
        done = EVP_PKEY_sign(context, output.data() + i * blockSize, &written,
                             reinterpret_cast<const unsigned char*>(input.data()) + i * chunkSize, chunk) == 1;
    }
    EVP_PKEY_CTX_free(context);
    return done;
}

void BM_RsaPrivateEncryptBlocksAgainstBareOpenSsl(benchmark::State& state)
{
    const std::string& keyText = KV::kvnTest::kvTestKeyPair().privateKeyText;
    const std::string input = randomData(static_cast<std::size_t>(state.range(0)) * 117);
    EVP_PKEY* bareKey = kvReadRsaPrivateKeyPem(keyText);
    double kvTotal = 0;
    double bareTotal = 0;
    double readTotal = 0;
    double checkTotal = 0;
    std::string output;
    std::vector<unsigned char> bareOutput;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        kvRsaKey* key = kvReadRsaPrivateKeyPem(keyText);
        if (!kvRsaPrivateEncryptBlocks(key, input, output, 0, std::string::npos, false))
            state.SkipWithError("kvRsaPrivateEncryptBlocks failed");
        kvTotal += millisecondsSince(start);

        start = Clock::now();
        if (!bareOpenSslLoop(bareKey, input, bareOutput))
            state.SkipWithError("bare loop failed");
        bareTotal += millisecondsSince(start);

        start = Clock::now();
        kvRsaKey* checkedKey = kvReadRsaPrivateKeyPem(keyText);
        readTotal += millisecondsSince(start);
        start = Clock::now();
        benchmark::DoNotOptimize(kvCheckRsaKey(checkedKey));
        checkTotal += millisecondsSince(start);
        kvFreeRsaKey(checkedKey);
        benchmark::DoNotOptimize(output.data());
        benchmark::DoNotOptimize(bareOutput.data());
    }
    if (std::string(reinterpret_cast<const char*>(bareOutput.data()), bareOutput.size()) != output)
        state.SkipWithError("the bare loop wrote other blocks");
    kvFreeRsaKey(bareKey);
    const double iterations = static_cast<double>(state.iterations());
    const double fixedTotal = readTotal + checkTotal;
    state.counters["blocks"] = static_cast<double>(state.range(0));
    state.counters["kv_ms"] = kvTotal / iterations;
    state.counters["bare_ms"] = bareTotal / iterations;
    state.counters["read_key_ms"] = readTotal / iterations;
    state.counters["check_key_ms"] = checkTotal / iterations;
    state.counters["loop_ratio"] = (kvTotal - fixedTotal) / bareTotal;
    state.counters["call_ratio"] = kvTotal / bareTotal;
}
BENCHMARK(BM_RsaPrivateEncryptBlocksAgainstBareOpenSsl)->Arg(1)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void cryptMethod25Encrypt(benchmark::State& state, std::string (*makeInput)(std::size_t))
{
    const std::string input = makeInput(static_cast<std::size_t>(state.range(0)) << 20);
    const std::string& keyText = KV::kvnTest::kvTestKeyPair().privateKeyText;
    std::string keyId;
    kvCryptMethod25KeyId(keyId);
    std::size_t peakAbove = 0;
    std::size_t outputSize = 0;
    for (auto _ : state) {
        std::string output;
        const std::size_t before = liveBytes.load();
        peakBytes.store(before);
        if (!kvCryptMethod25Encrypt(input, 0, keyId, keyText, output))
            state.SkipWithError("kvCryptMethod25Encrypt failed");
        peakAbove = std::max(peakAbove, peakBytes.load() - before);
        outputSize = output.size();
    }
    // The codec's share of the peak, measured on its own after the timed part.
    std::size_t codecPeakAbove = 0;
    {
        std::string codecStream;
        const std::size_t before = liveBytes.load();
        peakBytes.store(before);
        kvCompressString(input, codecStream, 0);
        codecPeakAbove = peakBytes.load() - before;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(input.size()) / 1e6 *
                                                        static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["peak_heap_ratio"] = static_cast<double>(peakAbove) / static_cast<double>(input.size());
    state.counters["codec_peak_heap_ratio"] = static_cast<double>(codecPeakAbove) / static_cast<double>(input.size());
    state.counters["output_ratio"] = static_cast<double>(outputSize) / static_cast<double>(input.size());
}

void BM_CryptMethod25EncryptMixed(benchmark::State& state)
{
    cryptMethod25Encrypt(state, mixedData);
}
BENCHMARK(BM_CryptMethod25EncryptMixed)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(1);

void BM_CryptMethod25EncryptRandom(benchmark::State& state)
{
    cryptMethod25Encrypt(state, randomData);
}
BENCHMARK(BM_CryptMethod25EncryptRandom)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(1);

// Arguments: MiB of mixed data, threads (0: one per core).
void BM_CryptMethod25EncryptThreads(benchmark::State& state)
{
    const unsigned threads = static_cast<unsigned>(state.range(1));
    KV::kvSetParallelThreadCount(threads);
    state.counters["threads"] = KV::kvParallelThreadCount();
    state.counters["cores"] = std::thread::hardware_concurrency();
    cryptMethod25Encrypt(state, mixedData);
    KV::kvSetParallelThreadCount(0);
}
BENCHMARK(BM_CryptMethod25EncryptThreads)->Args({16, 1})->Args({16, 0})->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
