// Core start-up and shut-down. Five services are counted one by one (log manager, system record,
// debug help, profiler, camera base binder); the others (dump writer, configuration manager with
// its path manager and camera base sections, path entries, message pool, XML parser) are shared
// by every start not yet stopped, so an inner stop never takes them from an outer user.
#include "Base/kvMainModule.h"

#include <new>
#include <string>

#include "Base/kvException.h"
#include "Base/kvProfiler.h"
#include "Base/kvStartupReport.h"
#include "Base/kvStringPool.h"
#include "Configuration/kvCameraBaseConfig.h"
#include "Configuration/kvConfigManager.h"
#include "Configuration/kvPathManager.h"
#include "Log/kvLog.h"
#include "Log/kvLogManager.h"
#include "System/kvFile.h"
#include "System/kvSystem.h"
#include "System/kvThread.h"
#include "include/kvParser.h"

namespace KV {

namespace {

// Starts not yet matched by a stop, counted from the first one that made the log manager.
int startCount = 0;
bool dumpWriterStarted = false;

kvcSystemInfo* theSystemInfo = nullptr;
int systemInfoCount = 0;
kvcDebugHelp* theDebugHelp = nullptr;
int debugHelpCount = 0;
int profilerCount = 0;
kvDebugHelpSource debugHelpSource = kvnPlatform::kvLoadDebugHelpFunctions;

// The pool and the parser the start made; the process-wide pointers refer to them.
kvcStringPool* ownMessagePool = nullptr;
kvcXMLParser* ownXmlParser = nullptr;

constexpr char configTypes[] = "xml";

// The pool file beside the executable, preferably in its "resources" folder. Without the
// executable's folder nothing is read: relative names would take a pool from the current folder.
void loadMessagePoolFile(kvcStringPool& pool)
{
    std::wstring folder;
    if (kvGetExecutableFolder(folder) != 0 || folder.empty())
        return;
    std::wstring path = folder + L"resources/msgPoolMarrow.xml";
    if (!kvcFile::isFile(path))
        path = folder + L"msgPoolMarrow.xml";
    pool.loadFromFile(path);
}

void startMessagePool()
{
    if (ownMessagePool != nullptr)
        return;
    ownMessagePool = new (std::nothrow) kvcStringPool();
    if (ownMessagePool == nullptr)
        return;
    kvSetMessagePool(ownMessagePool);
    loadMessagePoolFile(*ownMessagePool);
}

void stopMessagePool()
{
    if (kvGetMessagePool() == ownMessagePool)
        kvSetMessagePool(nullptr);
    delete ownMessagePool;
    ownMessagePool = nullptr;
}

void startXmlParser(kvcConfigManager* configManager)
{
    if (ownXmlParser == nullptr) {
        ownXmlParser = new (std::nothrow) kvcXMLParser();
        if (ownXmlParser == nullptr)
            return;
        kvSetXmlParser(ownXmlParser);
    }
    if (configManager != nullptr)
        configManager->registerConfigTypes(configTypes);
}

void stopXmlParser()
{
    // The manager must not hand out the parser once it is gone.
    if (kvcConfigManager* configManager = kvGetConfigManager())
        configManager->unregisterConfigTypes(configTypes);
    if (kvGetXmlParser() == ownXmlParser)
        kvSetXmlParser(nullptr);
    delete ownXmlParser;
    ownXmlParser = nullptr;
}

} // namespace

int kvInitSystem()
{
    if (theSystemInfo == nullptr) {
        kvcSystemInfo* systemInfo = new (std::nothrow) kvcSystemInfo();
        if (systemInfo == nullptr)
            return -6;
        const int result = kvStartSystem(*systemInfo);
        if (result != 0) {
            delete systemInfo;
            return result;
        }
        theSystemInfo = systemInfo;
    }
    ++systemInfoCount;
    return 0;
}

int kvShutdownSystem()
{
    if (theSystemInfo == nullptr || --systemInfoCount > 0)
        return 0;
    kvShutdownThreading();
    delete theSystemInfo;
    theSystemInfo = nullptr;
    systemInfoCount = 0;
    return 0;
}

int kvInitDebugHelp()
{
    if (theDebugHelp == nullptr) {
        kvcDebugHelp* debugHelp = new (std::nothrow) kvcDebugHelp(debugHelpSource);
        if (debugHelp == nullptr)
            return -6;
        const int result = debugHelp->initDebugHelp();
        if (result != 0) {
            delete debugHelp;
            return result;
        }
        theDebugHelp = debugHelp;
    }
    ++debugHelpCount;
    return 0;
}

int kvShutdownDebugHelp()
{
    if (theDebugHelp == nullptr || --debugHelpCount > 0)
        return 0;
    theDebugHelp->unloadDebugHelp();
    delete theDebugHelp;
    theDebugHelp = nullptr;
    debugHelpCount = 0;
    return 0;
}

int kvInitProfiler()
{
    if (kvGetProfiler() == nullptr) {
        kvcProfiler* profiler = new (std::nothrow) kvcProfiler();
        if (profiler == nullptr)
            return -6;
        profiler->initialize();
        kvSetProfiler(profiler);
    }
    ++profilerCount;
    return 0;
}

int kvShutdownProfiler()
{
    if (kvGetProfiler() == nullptr || --profilerCount > 0)
        return 0;
    delete kvSetProfiler(nullptr);
    profilerCount = 0;
    return 0;
}

kvcSystemInfo* kvGetSystemInfo()
{
    return theSystemInfo;
}

kvcDebugHelp* kvGetDebugHelp()
{
    return theDebugHelp;
}

kvDebugHelpSource kvSetDebugHelpSource(kvDebugHelpSource source)
{
    const kvDebugHelpSource previous = debugHelpSource;
    debugHelpSource = source;
    return previous;
}

int kvStartMainModule()
{
    int result = kvInitLogManager();
    if (result != 0)
        return result;
    ++startCount;

    if (!dumpWriterStarted) {
        if (kvInitExceptionManager() == 0)
            dumpWriterStarted = true;
        else
            KV_LOG(kvLogLevelWarning, "%s", "Failed to initialize kvcExceptionManager (no mini dump available)");
    }
    if (kvInitDebugHelp() != 0)
        KV_LOG(kvLogLevelWarning, "%s", "Failed to initialize kvcDebugHelpWin32 (no debug symbols available)");
    if ((result = kvInitSystem()) != 0)
        return result;
    if ((result = kvInitProfiler()) != 0)
        return result;
    if ((result = kvInitCameraBaseBinder()) != 0)
        return result;

    // A manager that cannot be made leaves the steps that need one out.
    kvCreateConfigManager();
    kvcConfigManager* const configManager = kvGetConfigManager();
    // Both keep a section the manager refuses (or that has no manager) from staying behind.
    if (kvGetPathManager() == nullptr)
        kvInitPathManager();
    startMessagePool();
    if (kvGetCameraBaseConfig() == nullptr)
        kvRegisterCameraBaseConfig();
    startXmlParser(configManager);
    return 0;
}

int kvStopMainModule()
{
    if (startCount == 0)
        return 0;
    if (--startCount == 0) {
        stopMessagePool();
        stopXmlParser();
        kvShutdownPathManager();
        // Deletes its sections, the path manager and the camera base section among them.
        kvDestroyConfigManager();
    }
    kvShutdownProfiler();
    kvShutdownSystem();
    kvShutdownCameraBaseBinder();
    kvShutdownDebugHelp();
    if (startCount == 0 && dumpWriterStarted) {
        kvShutdownExceptionManager();
        dumpWriterStarted = false;
    }
    kvShutdownLogManager();
    return 0;
}

} // namespace KV
