// Core start-up and shut-down. The starts not yet stopped share every service: the first start
// that makes a service takes it for all of them (a start that failed half-way leaves the rest to
// the next one), and the last stop releases everything, so no stop takes away a service that
// another still refers to (the camera base section uses the binder, sections log).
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

// Starts not yet matched by a stop, failed ones included, counted from the first one that made
// the log manager.
int startCount = 0;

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

// A counted service that the starts hold once between them.
struct kvcHeldService {
    int (*create)();
    int (*release)();
    bool held;
};

// In the order of the start; the last stop releases them in its own order.
kvcHeldService heldLogManager = {kvInitLogManager, kvShutdownLogManager, false};
kvcHeldService heldDumpWriter = {kvInitExceptionManager, kvShutdownExceptionManager, false};
kvcHeldService heldDebugHelp = {kvInitDebugHelp, kvShutdownDebugHelp, false};
kvcHeldService heldSystem = {kvInitSystem, kvShutdownSystem, false};
kvcHeldService heldProfiler = {kvInitProfiler, kvShutdownProfiler, false};
kvcHeldService heldCameraBaseBinder = {kvInitCameraBaseBinder, kvShutdownCameraBaseBinder, false};

// 0 when the starts hold the service (made now or by an earlier start), else the create's error.
int hold(kvcHeldService& service)
{
    if (service.held)
        return 0;
    const int result = service.create();
    service.held = result == 0;
    return result;
}

void release(kvcHeldService& service)
{
    if (!service.held)
        return;
    service.held = false;
    service.release();
}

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
    int result = hold(heldLogManager);
    if (result != 0)
        return result;
    ++startCount;

    if (hold(heldDumpWriter) != 0)
        KV_LOG(kvLogLevelWarning, "%s", "Failed to initialize kvcExceptionManager (no mini dump available)");
    if (hold(heldDebugHelp) != 0)
        KV_LOG(kvLogLevelWarning, "%s", "Failed to initialize kvcDebugHelpWin32 (no debug symbols available)");
    if ((result = hold(heldSystem)) != 0)
        return result;
    if ((result = hold(heldProfiler)) != 0)
        return result;
    if ((result = hold(heldCameraBaseBinder)) != 0)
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
    if (startCount == 0 || --startCount > 0)
        return 0;
    stopMessagePool();
    stopXmlParser();
    kvShutdownPathManager();
    // Deletes its sections, the path manager and the camera base section among them.
    kvDestroyConfigManager();
    release(heldProfiler);
    release(heldSystem);
    // The camera base section that refers to the binder went with the manager.
    release(heldCameraBaseBinder);
    release(heldDebugHelp);
    release(heldDumpWriter);
    // Last: every step before it can still log.
    release(heldLogManager);
    return 0;
}

} // namespace KV
