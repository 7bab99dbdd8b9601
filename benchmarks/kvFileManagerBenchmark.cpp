// Reading a packaged file through the file manager against the bare cost of the same work: the file read,
// the RSA public-key blocks with one OpenSSL context on one thread, and the raw liblzma decoder (x86
// converter + LZMA1) into a buffer of the announced size. Each iteration times the two back to back
// (alternating which goes first) and the median of the ratios is the figure; goal within 1.15.
#include "filemanager/kvFileManager.h"
#include "Base/kvWorkerPool.h"
#include "benchmarks/kvLzmaCodecOptions.h"
#include "benchmarks/kvScenarioContent.h"
#include "package/kvPackagedData.h"
#include "package/kvRsaBlockCipher.h"
#include "platform/kvPlatformFileSystem.h"

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Both files come out near 16 MiB: the random content is stored, so 131,072 blocks of 117 bytes hold it
// with its flag byte; the mixed content compresses to about 0.75 of its size.
constexpr std::size_t randomContentSize = 131072 * 117 - 1;
constexpr std::size_t mixedContentSize = 20u << 20;

// Scenario-like content (markup, x86 calls, runs, float tables, and noise for most of the bytes), or
// random bytes that stay stored.
std::string makeContent(bool compressible)
{
    std::mt19937 generator(20261222);
    const std::size_t contentSize = compressible ? mixedContentSize : randomContentSize;
    std::string bytes;
    bytes.reserve(contentSize + 4096);
    while (bytes.size() < contentSize) {
        const unsigned kind = compressible ? generator() % 8 : 4;
        kvAppendScenarioPiece(bytes, generator, kind, 256);
    }
    bytes.resize(contentSize);
    return bytes;
}

struct PackagedFile {
    std::string content;
    std::wstring path;
    std::string nativePath;
    std::size_t size = 0;
};

// Made once per kind, in a private temporary folder removed at exit.
const PackagedFile& packagedFile(bool compressible)
{
    static std::wstring folder;
    static PackagedFile files[2];
    PackagedFile& file = files[compressible ? 1 : 0];
    if (!file.path.empty())
        return file;
    if (folder.empty() && !KV::kvnPlatform::kvCreateUniqueTempFolder(L"kvFileManagerBenchmark", folder))
        return file;
    file.content = makeContent(compressible);
    std::string packaged;
    if (!KV::kvnPkg::kvPackagedDataEncrypt(file.content, packaged))
        return file;
    file.path = folder + (compressible ? L"mixed.xml" : L"random.xml");
    if (!KV::kvWriteFile(file.path, packaged))
        file.path.clear();
    file.nativePath = std::string(file.path.begin(), file.path.end());
    file.size = packaged.size();
    static const struct Cleanup {
        ~Cleanup()
        {
            std::error_code ignored;
            std::filesystem::remove_all(std::string(folder.begin(), folder.end()), ignored);
        }
    } cleanup;
    return file;
}

bool readWhole(const std::string& path, std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    bytes.resize(static_cast<std::size_t>(size));
    const bool read = std::fread(&bytes[0], 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    return read;
}

// The same work done bare: read, decrypt every block with one context, expand with the raw decoder.
bool bareRead(const std::string& path, EVP_PKEY* key, std::string& output)
{
    std::string raw;
    if (!readWhole(path, raw) || raw.size() < 20)
        return false;
    const std::size_t blockSize = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    const std::size_t count = (raw.size() - 20) / blockSize;
    std::string stream(count * (blockSize - 11), '\0');
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    bool done = context != nullptr && EVP_PKEY_verify_recover_init(context) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) > 0;
    std::size_t streamSize = 0;
    for (std::size_t block = 0; done && block < count; ++block) {
        std::size_t written = blockSize - 11;
        done = EVP_PKEY_verify_recover(context, reinterpret_cast<unsigned char*>(&stream[streamSize]), &written,
                                       reinterpret_cast<const unsigned char*>(raw.data()) + 20 + block * blockSize,
                                       blockSize) == 1;
        streamSize += written;
    }
    EVP_PKEY_CTX_free(context);
    if (!done || streamSize < 1)
        return false;
    stream.resize(streamSize);
    if (stream[0] == '\x01') {
        output.assign(stream, 1, std::string::npos);
        return true;
    }
    // Flag, x86 flag, 5 property bytes, 64-bit size, then LZMA data.
    if (streamSize < 15)
        return false;
    std::uint64_t size = 0;
    for (int byte = 7; byte >= 0; --byte)
        size = size << 8 | static_cast<unsigned char>(stream[7 + byte]);
    output.resize(static_cast<std::size_t>(size));
    lzma_options_lzma options = kvCodecLzmaOptions();
    lzma_set_ext_size(options, size);
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    const lzma_filter filters[] = {
        {LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::size_t inPosition = 0;
    std::size_t outPosition = 0;
    const lzma_ret result = lzma_raw_buffer_decode(
        filters, nullptr, reinterpret_cast<const std::uint8_t*>(stream.data()) + 15, &inPosition, streamSize - 15,
        reinterpret_cast<std::uint8_t*>(&output[0]), &outPosition, output.size());
    return (result == LZMA_OK || result == LZMA_STREAM_END) && outPosition == output.size();
}

struct Figures {
    std::vector<double> ratios;
};
std::vector<std::pair<std::string, double>> summary;

// Arguments: compressible content (0 or 1), threads for the core's RSA blocks (0: one per core).
void BM_ReadPackagedFileOverBare(benchmark::State& state)
{
    const bool compressible = state.range(0) != 0;
    KV::kvSetParallelThreadCount(static_cast<unsigned>(state.range(1)));
    const PackagedFile& file = packagedFile(compressible);
    if (file.path.empty()) {
        state.SkipWithError("cannot make the packaged file (no packaged-data private key?)");
        return;
    }
    EVP_PKEY* key = KV::kvnPkg::kvPackagedDataPublicKey();
    std::vector<double> ratios;
    double oursTotal = 0;
    double bareTotal = 0;
    std::string ours;
    std::string bare;
    for (auto _ : state) {
        double oursTime = 0;
        double bareTime = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (ratios.size() % 2 == 0);
            const Clock::time_point start = Clock::now();
            const bool read = oursNow ? KV::kvReadFileContents(ours, file.path) : bareRead(file.nativePath, key, bare);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (!read)
                state.SkipWithError(oursNow ? "kvReadFileContents failed" : "the bare read failed");
            (oursNow ? oursTime : bareTime) = seconds;
        }
        ratios.push_back(oursTime / bareTime);
        oursTotal += oursTime;
        bareTotal += bareTime;
    }
    if (ours != file.content || bare != file.content)
        state.SkipWithError("a read gave other bytes");
    KV::kvnPkg::kvFreeRsaKey(key);
    KV::kvSetParallelThreadCount(0);
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    const double iterations = static_cast<double>(state.iterations());
    state.counters["file_MiB"] = static_cast<double>(file.size) / (1 << 20);
    state.counters["ours_ms"] = oursTotal / iterations * 1000;
    state.counters["bare_ms"] = bareTotal / iterations * 1000;
    state.counters["median_ratio"] = median;
    summary.emplace_back(std::string(compressible ? "mixed" : "random") + " content, " +
                             (state.range(1) == 1 ? "one thread" : "one thread per core"),
                         median);
}
BENCHMARK(BM_ReadPackagedFileOverBare)->Args({1, 0})->Args({1, 1})->Args({0, 0})->Args({0, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [name, median] : summary)
        std::printf("kvReadFileContents / bare work, %s: median ratio %.3f; goal within 1.15\n", name.c_str(),
                    median);
    benchmark::Shutdown();
    return 0;
}
