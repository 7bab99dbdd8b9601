// Records per second through the log manager and its file listener, beside a bare stdio loop that
// writes and flushes the same lines; on one thread and on four that share the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Log/kvFileListener.h"
#include "Log/kvLogManager.h"
#include "platform/kvPlatformFileSystem.h"

namespace {

const char* const sourceFile = "/src/System/kvFile.cpp";

std::wstring benchmarkFolder()
{
    static std::wstring folder;
    if (folder.empty() && !KV::kvnPlatform::kvCreateUniqueTempFolder(L"kvLogBenchmark", folder))
        folder = L"/tmp/";
    return folder;
}

// One manager with one file listener for every thread of every run.
struct kvcLoggingSetup {
    kvcLoggingSetup()
        : listener(benchmarkFolder() + L"manager.log")
    {
        manager.addLogListener(&listener);
    }
    KV::kvcLogManager manager;
    KV::kvcFileListener listener;
};

void BM_fileListenerRecords(benchmark::State& state)
{
    static kvcLoggingSetup setup;
    if (!setup.listener.isOpen()) {
        state.SkipWithError("log file not opened");
        return;
    }
    int counter = 0;
    for (auto _ : state)
        setup.manager.log(0u, KV::kvLogLevelError, 1234, sourceFile, "system call failed: %s [%d:%s]", "CopyFile",
                          ++counter, "No such file or directory");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_fileListenerRecords)->Threads(1)->Threads(4)->UseRealTime();

void BM_bareStdioLines(benchmark::State& state)
{
    static std::FILE* file = std::fopen(
        [] {
            const std::wstring path = benchmarkFolder() + L"bare.log";
            return std::string(path.begin(), path.end());
        }()
            .c_str(),
        "w");
    if (file == nullptr) {
        state.SkipWithError("bare file not opened");
        return;
    }
    int counter = 0;
    for (auto _ : state) {
        std::fprintf(file, "[%s] system call failed: %s [%d:%s] [%s:%d]\n", "error", "CopyFile", ++counter,
                     "No such file or directory", "kvFile.cpp", 1234);
        std::fflush(file);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_bareStdioLines)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The logs grow by the million lines; they go with the run.
    KV::kvnPlatform::kvDeleteTree(benchmarkFolder());
    return 0;
}
