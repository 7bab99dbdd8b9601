// Benchmark of whole packager runs on generated scenarios, each measured against the bare one-core cost of
// the same liblzma and RSA work (liblzma with the codec's filters and options, one encoder kept from file to
// file, plus the RSA private-key block operations for the same number of blocks, one context):
//  - about 64 MiB, a few hundred files, half of them marked encrypted, some large (goal on a machine of at
//    least 8 cores: the run at most 0.25 of the bare cost);
//  - the same files with bytes that do not compress (same goal);
//  - 5,000 small encrypted files of 1 to 4 KiB (goal: time per file within 1.5 times the bare cost of one);
//  - a run in which nothing is encrypted, against a plain recursive copy;
// and each run's peak memory (goal: at most 1 GiB). Two runs measure the memory bound alone: 48 encrypted
// files of 24 MiB (goal: within the 1 GiB budget) and one encrypted file of 1 GiB (goal: within the budget
// plus about twice the file); their bytes do not compress, so every form of a file is as large as it gets.
// The built packager also runs on the first scenario as a child process, as in a user's container: without
// limits, in a 256 MiB memory cgroup and under an address-space limit of 600000000 bytes (goal: every file
// written, exit 0), each with the child's peak resident memory and time.
// The summary at the end gives the ratios and the cores.
#include "Base/kvWorkerPool.h"
#include "benchmarks/kvLzmaCodecOptions.h"
#include "package/kvKeyMaterial.h"
#include "package/kvRsaBlockCipher.h"
#include "packager/kvGeneratedScenario.h"
#include "packager/kvMemoryCgroup.h"
#include "packager/kvPackagerRun.h"

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct kvcScenarioFile {
    std::string relativePath;
    bool encrypted = false;
    std::string bytes;
    std::size_t size = 0;
};

using kvPackagerTest::kvGenerateContent;
using kvPackagerTest::kvGenerateScenario;
using kvPackagerTest::kvRandomContent;

kvPackagerTest::kvcScenarioShape kvMixedScenario(bool compressible)
{
    return {64u << 20, 4, 6u << 20, 260u << 10, compressible};
}

enum class kvScenarioKind { mixed, incompressible, smallFiles, manyLarge, oneHuge };

class kvcScenario {
public:
    explicit kvcScenario(kvScenarioKind kind)
    {
        std::random_device device;
        root_ = fs::temp_directory_path() / ("kvPackagerBenchmark-" + std::to_string(device()));
        fs::create_directories(root_ / "in");
        std::mt19937_64 generator(2026);
        if (kind == kvScenarioKind::manyLarge || kind == kvScenarioKind::oneHuge) {
            const bool many = kind == kvScenarioKind::manyLarge;
            for (int index = 0; index < (many ? 48 : 1); ++index) {
                kvcScenarioFile file;
                file.relativePath = "large/file" + std::to_string(index) + ".dat";
                file.encrypted = true;
                file.bytes = kvRandomContent(generator, many ? (24u << 20) : (1u << 30));
                add(std::move(file));
            }
        } else if (kind == kvScenarioKind::smallFiles) {
            for (int index = 0; index < 5000; ++index) {
                kvcScenarioFile file;
                file.relativePath = "level" + std::to_string(index % 11) + "/part" + std::to_string(index % 17) +
                                    "/small" + std::to_string(index) + ".json";
                file.encrypted = true;
                file.bytes = kvGenerateContent(generator, 1024 + generator() % 3073);
                add(std::move(file));
            }
        } else {
            // Four large files (two of them encrypted), then small and middle-sized files to about 64 MiB.
            kvGenerateScenario(generator, kvMixedScenario(kind == kvScenarioKind::mixed),
                               [this](const std::string& relativePath, bool encrypted, std::string bytes) {
                                   kvcScenarioFile file;
                                   file.relativePath = relativePath;
                                   file.encrypted = encrypted;
                                   file.bytes = std::move(bytes);
                                   add(std::move(file));
                               });
        }
        writeParameterFile("parameters.xml", true);
        writeParameterFile("plain.xml", false);
    }
    ~kvcScenario()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    const std::vector<kvcScenarioFile>& files() const { return files_; }
    fs::path input() const { return root_ / "in"; }
    fs::path output() const { return root_ / "out"; }
    std::size_t largest() const { return largest_; }
    std::size_t totalBytes() const
    {
        std::size_t total = 0;
        for (const kvcScenarioFile& file : files_)
            total += file.size;
        return total;
    }
    std::size_t encryptedFiles() const
    {
        return static_cast<std::size_t>(std::count_if(files_.begin(), files_.end(),
                                                      [](const kvcScenarioFile& file) { return file.encrypted; }));
    }

private:
    void add(kvcScenarioFile file)
    {
        const fs::path path = root_ / "in" / file.relativePath;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
        file.size = file.bytes.size();
        largest_ = std::max(largest_, file.size);
        // The bytes of the memory scenarios are not kept: they would count in the run's peak.
        if (file.bytes.size() >= (24u << 20))
            std::string().swap(file.bytes);
        files_.push_back(std::move(file));
    }

    // Lists every file in both variants; only the encryption entries differ. Paths go into the XML
    // unescaped, which works because the generated names hold just letters, digits, slashes and
    // dots.
    void writeParameterFile(const std::string& name, bool withEncryption) const
    {
        std::string xml = "<varnis><configurations><configuration name='windows|Hearth' encryption='none'/>"
                          "</configurations><resources><files>\n";
        for (const kvcScenarioFile& file : files_) {
            xml += "<file relativePath='" + file.relativePath + "'>";
            if (withEncryption && file.encrypted)
                xml += "<configuration name='Hearth' encryption='encrypted'/>";
            xml += "</file>\n";
        }
        xml += "</files></resources></varnis>\n";
        std::ofstream(root_ / "in" / name, std::ios::binary) << xml;
    }

    fs::path root_;
    std::vector<kvcScenarioFile> files_;
    std::size_t largest_ = 0;
};

const char* const kvScenarioNames[] = {"mixed", "incompressible", "small", "manyLarge", "oneHuge"};

// Each scenario is made on first use and removed at exit.
kvcScenario& kvGetScenario(kvScenarioKind kind)
{
    static std::map<kvScenarioKind, std::unique_ptr<kvcScenario>> scenarios;
    // A new key starts with a null pointer, which is how the first use is recognised.
    std::unique_ptr<kvcScenario>& scenario = scenarios[kind];
    if (scenario == nullptr)
        scenario = std::make_unique<kvcScenario>(kind);
    return *scenario;
}

// Builds the map key, for example mixed.run from the first kind and run. Writers and the summary
// both go through it, so the keys agree.
std::string kvKey(kvScenarioKind kind, const char* what)
{
    return std::string(kvScenarioNames[static_cast<int>(kind)]) + "." + what;
}

std::map<std::string, double>& kvSeconds()
{
    static std::map<std::string, double> seconds;
    return seconds;
}

// Resident set and its peak, in bytes, from the process status; writing 5 to clear_refs resets the peak.
std::size_t kvStatusValue(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // A match at position 0 means the line starts with the field. The callers pass the colon
        // as well, so a longer field name cannot match.
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(std::string(field).size())) * 1024;
    }
    // Without the status file or the field the result is 0, and the added peak then comes out as 0
    // too.
    return 0;
}

void kvResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs the packager in this process on one scenario and stores the mean time and the largest added
// peak under the given name. Clearing the output and reading memory happen while the timer is
// paused and outside the separate clock that feeds the summary.
void kvRunOnce(benchmark::State& state, kvScenarioKind kind, const char* parameterFile, const char* name)
{
    kvcScenario& scenario = kvGetScenario(kind);
    const std::string parameterPath = (scenario.input() / parameterFile).string();
    const std::string outputPath = scenario.output().string();
    // Holds pointers into the two strings above, which therefore have to stay alive and unchanged
    // through the loop.
    const char* argv[] = {"scenario-packager", parameterPath.c_str(), outputPath.c_str(), nullptr};
    std::size_t peakExtra = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(scenario.output());
        // Without the reset, the peak from generating scenarios or from an earlier benchmark would
        // be counted for this run.
        kvResetPeakMemory();
        // The scenario bytes held in memory are already part of this figure, so subtracting it
        // leaves what the run itself added.
        const std::size_t residentBefore = kvStatusValue("VmRSS:");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const int exitCode = KV::kvRunPackager(3, argv);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const std::size_t peak = kvStatusValue("VmHWM:");
        // Both values are unsigned, so the comparison prevents a wrap to a huge number. A peak of
        // 300 MiB over 180 MiB before the run counts as 120 MiB, and the largest iteration is
        // kept.
        peakExtra = std::max(peakExtra, peak > residentBefore ? peak - residentBefore : 0);
        if (exitCode != 0)
            state.SkipWithError("the packager run failed");
        state.ResumeTiming();
    }
    // The assignment replaces an earlier value, so when a benchmark is repeated the last
    // repetition is the one in the summary.
    kvSeconds()[kvKey(kind, name)] = seconds / static_cast<double>(state.iterations());
    kvSeconds()[kvKey(kind, name) + ".peak"] = static_cast<double>(peakExtra);
    state.counters["MiB"] = static_cast<double>(scenario.totalBytes()) / (1 << 20);
    state.counters["peakExtraMiB"] = static_cast<double>(peakExtra) / (1 << 20);
    state.counters["largestFileMiB"] = static_cast<double>(scenario.largest()) / (1 << 20);
}

void BM_PackagerRun(benchmark::State& state)
{
    kvRunOnce(state, static_cast<kvScenarioKind>(state.range(0)), "parameters.xml", "run");
}

// The memory scenarios, one run each (3: 48 files of 24 MiB, 4: one file of 1 GiB, many minutes).
void BM_PackagerPeakMemory(benchmark::State& state)
{
    kvRunOnce(state, static_cast<kvScenarioKind>(state.range(0)), "parameters.xml", "run");
}

void BM_PackagerRunNothingEncrypted(benchmark::State& state)
{
    // Uses the mixed files again, but with the parameter file that marks none of them.
    kvRunOnce(state, kvScenarioKind::mixed, "plain.xml", "plainRun");
}

// liblzma with the codec's filter chain and options on one buffer, with an encoder kept from call to call.
std::size_t kvBareCompress(lzma_stream& stream, const std::string& input, std::vector<unsigned char>& output)
{
    lzma_options_lzma options = kvCodecLzmaOptions();
    // The chain refers to options by pointer, so options must outlive the encoding. The list ends
    // with the LZMA_VLI_UNKNOWN entry.
    const lzma_filter filters[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        return 0;
    // Data that does not compress grows a little, so the buffer is larger than the input: 4096
    // bytes get 10240. The vector keeps its capacity between files.
    output.resize(input.size() + input.size() / 2 + 4096);
    stream.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
    stream.avail_in = input.size();
    stream.next_out = output.data();
    stream.avail_out = output.size();
    lzma_ret result = LZMA_OK;
    // All input is supplied at once, so the loop asks to finish from the start. A full output
    // buffer ends it with an error code instead of looping on.
    while (result == LZMA_OK)
        result = lzma_code(&stream, LZMA_FINISH);
    return result == LZMA_STREAM_END ? output.size() - stream.avail_out : 0;
}

// The same liblzma and RSA work as a run's encrypted files, on this one thread.
void BM_BareLibraryCost(benchmark::State& state)
{
    const kvScenarioKind kind = static_cast<kvScenarioKind>(state.range(0));
    kvcScenario& scenario = kvGetScenario(kind);
    std::string keyText;
    if (!KV::kvnPkg::kvCryptMethod25PrivateKeyText(keyText)) {
        state.SkipWithError("no private key");
        // Leaves before any bare time is stored, so the summary prints no ratio for this scenario.
        return;
    }
    EVP_PKEY* key = KV::kvnPkg::kvReadRsaPrivateKeyPem(keyText);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    EVP_PKEY_sign_init(context);
    // The padding can only be set once the context has been initialised for signing.
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING);
    const std::size_t blockSize = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    // PKCS #1 v1.5 padding takes at least 11 bytes, so a 256-byte block carries at most 245 bytes
    // of data.
    const std::size_t chunkSize = blockSize - 11;
    lzma_stream stream = LZMA_STREAM_INIT;
    std::vector<unsigned char> compressed;
    std::vector<unsigned char> block(blockSize);
    std::size_t blocks = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Starts again in each iteration, so the counter reports the blocks of one pass.
        blocks = 0;
        for (const kvcScenarioFile& file : scenario.files()) {
            if (!file.encrypted)
                continue;
            // What the codec keeps: the compressed form only when it is smaller.
            const std::size_t compressedSize = kvBareCompress(stream, file.bytes, compressed);
            // The extra byte counts towards the blocks, and it makes even an empty file cost one.
            const std::size_t streamSize = std::min(compressedSize, file.bytes.size()) + 1;
            // Rounds up to whole blocks: 1001 bytes in chunks of 245 take five, the last one with
            // 21 bytes. When the input is kept uncompressed, compressor output is still what gets
            // signed, since only the number of blocks matters for the cost.
            for (std::size_t offset = 0; offset < streamSize; offset += chunkSize) {
                // EVP_PKEY_sign takes the buffer size from this variable and writes the signature
                // length back, so it is set anew for every block.
                std::size_t written = blockSize;
                EVP_PKEY_sign(context, block.data(), &written, compressed.data() + offset,
                              std::min(chunkSize, streamSize - offset));
                ++blocks;
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    lzma_end(&stream);
    EVP_PKEY_CTX_free(context);
    KV::kvnPkg::kvFreeRsaKey(key);
    kvSeconds()[kvKey(kind, "bare")] = seconds / static_cast<double>(state.iterations());
    state.counters["rsaBlocks"] = static_cast<double>(blocks);
}

void BM_PlainRecursiveCopy(benchmark::State& state)
{
    kvcScenario& scenario = kvGetScenario(kvScenarioKind::mixed);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without an overwrite option the copy below throws on files that already exist, so
        // leftovers from an earlier iteration or a packager run must go first.
        fs::remove_all(scenario.output());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        fs::copy(scenario.input(), scenario.output(), fs::copy_options::recursive);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    kvSeconds()[kvKey(kvScenarioKind::mixed, "copy")] = seconds / static_cast<double>(state.iterations());
}

// ---- The built packager as a child process, under the limits of a user's machine.

enum class kvChildLimit { none, memoryCgroup, addressSpace };

const char* const kvChildLimitNames[] = {"without limits", "in a 256 MiB memory cgroup",
                                         "under an address-space limit of 600000000 bytes"};
const std::uint64_t kvChildCgroupBytes = 256u << 20;
const std::uint64_t kvChildAddressSpaceBytes = 600000000;

// What one child run came to: its wait status, peak resident set and time, and the files it left.
struct kvcChildOutcome {
    std::string skipped;  // why the run could not be made, else empty
    int status = 0;
    long peakKiB = 0;
    double seconds = 0;
    std::size_t filesWritten = 0;
    long long oomKills = -1;
};

std::map<kvChildLimit, kvcChildOutcome>& kvChildOutcomes()
{
    static std::map<kvChildLimit, kvcChildOutcome> outcomes;
    return outcomes;
}

const char* const kvLauncherSwitch = "--kv-launch-packager";

// The launcher: this program started afresh, small, so that the packager it forks inherits no resident set
// from the benchmark (a child's peak counts what it had at fork). Arguments: the cgroup's procs file or "-",
// the address-space limit or 0, then the packager's command line. Prints the wait status, the packager's
// peak resident set in KiB and its time in seconds.
int kvLaunchPackager(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const char* procsFile = argv[2];
    const std::uint64_t addressSpace = std::strtoull(argv[3], nullptr, 10);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        return 3;
    if (child == 0) {
        if (std::strcmp(procsFile, "-") != 0) {
            // 0 stands for the writing process.
            const int descriptor = ::open(procsFile, O_WRONLY);
            if (descriptor < 0 || ::write(descriptor, "0", 1) != 1)
                ::_exit(126);
            ::close(descriptor);
        }
        if (addressSpace != 0) {
            const struct rlimit limit = {addressSpace, addressSpace};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(126);
        }
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execv(argv[4], argv + 4);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child)
        return 4;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d %ld %.6f\n", status, usage.ru_maxrss, seconds);
    return 0;
}

// Runs the launcher on the packager and reads what it prints.
bool kvRunChild(const std::string& procsFile, std::uint64_t addressSpace, const std::vector<std::string>& command,
                kvcChildOutcome& outcome)
{
    std::vector<std::string> arguments = {"/proc/self/exe", kvLauncherSwitch, procsFile,
                                          std::to_string(addressSpace)};
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int channel[2];
    if (::pipe(channel) != 0)
        return false;
    const pid_t launcher = ::fork();
    if (launcher == 0) {
        ::dup2(channel[1], STDOUT_FILENO);
        ::close(channel[0]);
        ::close(channel[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[256];
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof(buffer))) > 0;)
        report.append(buffer, static_cast<std::size_t>(count));
    ::close(channel[0]);
    int launcherStatus = 0;
    if (launcher < 0 || ::waitpid(launcher, &launcherStatus, 0) != launcher || launcherStatus != 0)
        return false;
    return std::sscanf(report.c_str(), "%d %ld %lf", &outcome.status, &outcome.peakKiB, &outcome.seconds) == 3;
}

std::size_t kvCountFiles(const fs::path& folder)
{
    std::size_t files = 0;
    if (fs::is_directory(folder)) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
            files += entry.is_regular_file() ? 1 : 0;
    }
    return files;
}

// Arguments: the limit (0 none, 1 a 256 MiB memory cgroup, 2 an address-space limit of 600000000 bytes).
void BM_PackagerChildProcess(benchmark::State& state)
{
    const kvChildLimit limit = static_cast<kvChildLimit>(state.range(0));
    kvcChildOutcome& outcome = kvChildOutcomes()[limit];
    kvcScenario& scenario = kvGetScenario(kvScenarioKind::mixed);
    std::unique_ptr<kvPackagerTest::kvcMemoryCgroup> cgroup;
    if (limit == kvChildLimit::memoryCgroup) {
        cgroup = std::make_unique<kvPackagerTest::kvcMemoryCgroup>(kvChildCgroupBytes);
        if (!cgroup->made()) {
            outcome.skipped = cgroup->reason();
            state.SkipWithError(outcome.skipped.c_str());
            return;
        }
    }
    const std::vector<std::string> command = {KV_PACKAGER_EXECUTABLE, (scenario.input() / "parameters.xml").string(),
                                              scenario.output().string()};
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(scenario.output());
        state.ResumeTiming();
        if (!kvRunChild(cgroup ? cgroup->procsFile().string() : "-",
                        limit == kvChildLimit::addressSpace ? kvChildAddressSpaceBytes : 0, command, outcome)) {
            outcome.skipped = "the launcher failed";
            state.SkipWithError(outcome.skipped.c_str());
            return;
        }
        state.PauseTiming();
        outcome.filesWritten = kvCountFiles(scenario.output());
        if (cgroup)
            outcome.oomKills = cgroup->oomKills();
        state.ResumeTiming();
        if (outcome.status != 0) {
            state.SkipWithError(WIFSIGNALED(outcome.status) ? "the packager was killed" : "the packager failed");
            return;
        }
    }
    state.counters["peakResidentMiB"] = static_cast<double>(outcome.peakKiB) / 1024;
    state.counters["childSeconds"] = outcome.seconds;
}

void kvPrintChildOutcomes()
{
    if (kvChildOutcomes().empty())
        return;
    const std::size_t files = kvGetScenario(kvScenarioKind::mixed).files().size();
    std::printf("mixed scenario, the built packager as a child process:\n");
    for (const auto& [limit, outcome] : kvChildOutcomes()) {
        const char* name = kvChildLimitNames[static_cast<int>(limit)];
        if (!outcome.skipped.empty()) {
            std::printf("  %s: not run (%s)\n", name, outcome.skipped.c_str());
        } else if (WIFSIGNALED(outcome.status)) {
            std::printf("  %s: killed by signal %d (%s), %zu of %zu files written", name, WTERMSIG(outcome.status),
                        strsignal(WTERMSIG(outcome.status)), outcome.filesWritten, files);
            if (outcome.oomKills >= 0)
                std::printf(", out-of-memory kills in the cgroup: %lld", outcome.oomKills);
            std::printf("\n");
        } else if (WEXITSTATUS(outcome.status) != 0) {
            std::printf("  %s: failed with exit code %d, %zu of %zu files written\n", name,
                        WEXITSTATUS(outcome.status), outcome.filesWritten, files);
        } else {
            std::printf("  %s: %.2f s, peak resident memory %.1f MiB, exit code 0, %zu of %zu files written\n",
                        name, outcome.seconds, static_cast<double>(outcome.peakKiB) / 1024, outcome.filesWritten,
                        files);
        }
    }
}

// Arguments: the scenario (0 mixed, 1 incompressible, 2 small files).
BENCHMARK(BM_PackagerRun)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareLibraryCost)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PackagerPeakMemory)->Arg(3)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PackagerRunNothingEncrypted)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainRecursiveCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PackagerChildProcess)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void kvPrintSummary()
{
    std::map<std::string, double>& seconds = kvSeconds();
    const auto has = [&seconds](const std::string& key) { return seconds.count(key) != 0; };
    lzma_options_lzma options = kvCodecLzmaOptions();
    const lzma_filter filters[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const double encoderMiB = static_cast<double>(lzma_raw_encoder_memusage(filters)) / (1 << 20);
    std::printf("\nprocessors: %u (the LZMA encoder's working memory is %.1f MiB)\n", KV::kvParallelThreadCount(),
                encoderMiB);
    for (const kvScenarioKind kind : {kvScenarioKind::mixed, kvScenarioKind::incompressible, kvScenarioKind::smallFiles,
                                      kvScenarioKind::manyLarge, kvScenarioKind::oneHuge}) {
        const std::string run = kvKey(kind, "run");
        const std::string bare = kvKey(kind, "bare");
        if (!has(run))
            continue;
        const kvcScenario& scenario = kvGetScenario(kind);
        std::printf("%s scenario: %zu files (%zu encrypted), %.1f MiB, largest file %.1f MiB\n",
                    kvScenarioNames[static_cast<int>(kind)], scenario.files().size(), scenario.encryptedFiles(),
                    static_cast<double>(scenario.totalBytes()) / (1 << 20),
                    static_cast<double>(scenario.largest()) / (1 << 20));
        if (has(bare) && seconds[bare] > 0) {
            if (kind == kvScenarioKind::smallFiles) {
                const double files = static_cast<double>(scenario.encryptedFiles());
                std::printf("  time per file %.3f ms against the bare cost of one file %.3f ms: %.2f times "
                            "(goal: within 1.5 times)\n",
                            seconds[run] / files * 1000, seconds[bare] / files * 1000, seconds[run] / seconds[bare]);
            } else {
                std::printf("  whole run %.2f s against the bare one-core cost %.2f s: %.3f of it (goal: at most "
                            "0.25 on 8 cores or more)\n",
                            seconds[run], seconds[bare], seconds[run] / seconds[bare]);
            }
        }
        // One file beyond the budget is prepared alone, holding about twice its size at once.
        const double goalMiB = 1024 + (kind == kvScenarioKind::oneHuge ? 2.2 * scenario.largest() / (1 << 20) : 0);
        std::printf("  peak memory added by the run %.1f MiB (goal: at most %.0f MiB)\n",
                    seconds[run + ".peak"] / (1 << 20), goalMiB);
    }
    const std::string plainRun = kvKey(kvScenarioKind::mixed, "plainRun");
    const std::string copy = kvKey(kvScenarioKind::mixed, "copy");
    if (has(plainRun) && has(copy) && seconds[copy] > 0)
        std::printf("run with nothing encrypted %.3f s against a plain recursive copy %.3f s: %.2f times "
                    "(goal: within 1.5 times); peak memory added %.1f MiB\n",
                    seconds[plainRun], seconds[copy], seconds[plainRun] / seconds[copy],
                    seconds[plainRun + ".peak"] / (1 << 20));
    kvPrintChildOutcomes();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kvLauncherSwitch) == 0)
        return kvLaunchPackager(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kvPrintSummary();
    return 0;
}
