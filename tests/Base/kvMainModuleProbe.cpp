// A program that starts and stops the core, for the start-up tests that must run it from a folder
// of their own: it prints the start's result, the pool's text of INF_PROBE_PLACE, the log file,
// whether the configuration manager exists, and the stop's result, one per line.
#include <cstdio>

#include "Base/kvMainModule.h"
#include "Base/kvStringConversion.h"
#include "Configuration/kvConfigManager.h"
#include "Log/kvLog.h"
#include "Log/kvLogManager.h"

int main()
{
    const int started = KV::kvStartMainModule();
    std::printf("start %d\n", started);
    std::printf("pool %s\n", KV::kvMessageText("INF_PROBE_PLACE"));
    std::printf("log %s\n", KV::kvNarrowFromWide(KV::kvLogFilePath).c_str());
    std::printf("config %d\n", KV::kvGetConfigManager() != nullptr ? 1 : 0);
    std::printf("stop %d\n", KV::kvStopMainModule());
    return 0;
}
