// Cost of a disabled log call beside an empty loop, and of an enabled message-text lookup in a
// pool of 2,000 ids. Both loops clobber memory each turn, so the guard's loads are not hoisted.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Base/kvStringPool.h"
#include "Log/kvLog.h"
#include "Log/kvLogManager.h"

namespace {

void BM_EmptyLoop(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::ClobberMemory();
}
BENCHMARK(BM_EmptyLoop);

// A manager exists and the debug bit is clear: the call must stop after its two tests.
void BM_DisabledLogCall(benchmark::State& state)
{
    KV::kvcLogManager manager;
    KV::kvcLogManager* const previousManager = KV::kvSetLogManager(&manager);
    const std::uint32_t previousMask = KV::kvLogLevelMask;
    KV::kvLogLevelMask = KV::kvLogLevelMaskInitial;
    for (auto _ : state) {
        KV_LOG(KV::kvLogLevelDebug, "%s : %s", KV::kvMessageText("WARN_SHAREDLIBRARYFCTNOTFOUND"), "kvSetError");
        benchmark::ClobberMemory();
    }
    KV::kvLogLevelMask = previousMask;
    KV::kvSetLogManager(previousManager);
}
BENCHMARK(BM_DisabledLogCall);

// No manager at all, as in the packager.
void BM_LogCallWithoutManager(benchmark::State& state)
{
    for (auto _ : state) {
        KV_LOG(KV::kvLogLevelError, "%s : %s", KV::kvMessageText("WARN_SHAREDLIBRARYFCTNOTFOUND"), "kvSetError");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogCallWithoutManager);

// The text of one of 2,000 ids through the process-wide pool, ids taken in turn.
void BM_MessageTextLookup(benchmark::State& state)
{
    constexpr int kvIdCount = 2000;
    KV::kvcStringPool pool;
    pool.addLanguage("en");
    pool.setCurrentLanguage("en");
    std::vector<std::string> ids;
    for (int index = 0; index < kvIdCount; ++index) {
        ids.push_back("WARN_BENCHMARKMESSAGEID" + std::to_string(index));
        pool.addLabel("en", ids.back(), "text of message " + std::to_string(index));
    }
    KV::kvcStringPool* const previousPool = KV::kvSetMessagePool(&pool);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KV::kvMessageText(ids[next].c_str()));
        next = next + 1 == ids.size() ? 0 : next + 1;
    }
    KV::kvSetMessagePool(previousPool);
}
BENCHMARK(BM_MessageTextLookup);

} // namespace

BENCHMARK_MAIN();
