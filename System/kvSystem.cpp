// System folders and information through the platform layer.
#include "System/kvSystem.h"

#include "Base/kvStringTools.h"
#include "Log/kvLog.h"
#include "System/kvTimer.h"
#include "platform/kvPlatformDebugOutput.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformPath.h"
#include "platform/kvPlatformPrivateFile.h"
#include "platform/kvPlatformSystem.h"

namespace KV {

namespace {

// Distinct from the -1 that executablePath gives when the path was obtained but has no separator.
constexpr int failedSystemCall = -2;

// The platform's answer as a core result: the out argument changes only on success.
int answer(bool succeeded, const std::wstring& result, std::wstring& out)
{
    if (!succeeded)
        return failedSystemCall;
    out = result;
    return 0;
}

int userFolder(kvnPlatform::kvUserFolder which, bool create, std::wstring& folder)
{
    std::wstring result;
    // result is passed by reference, so answer sees the text the platform call wrote, whichever
    // argument is evaluated first.
    return answer(kvnPlatform::kvUserFolderPath(which, create, result), result, folder);
}

// Why a folder was not taken, for the user: the refusal, else the system's text for the last error.
std::string refusalText(kvnPlatform::kvPrivateFolderRefusal refusal)
{
    switch (refusal) {
    case kvnPlatform::kvPrivateFolderRefusal::otherOwner:
        return "owned by another user";
    case kvnPlatform::kvPrivateFolderRefusal::openToOthers:
        return "open to others (group- or world-writable)";
    case kvnPlatform::kvPrivateFolderRefusal::link:
        return "a link";
    case kvnPlatform::kvPrivateFolderRefusal::notFolder:
        return "not a folder";
    case kvnPlatform::kvPrivateFolderRefusal::none:
        break;
    }
    return kvnPlatform::kvErrorMessage(kvnPlatform::kvLastError());
}

// The executable's path and where its last separator stands; 0, -1 without one, -2.
int executablePath(std::wstring& path, std::size_t& lastSeparator)
{
    if (!kvnPlatform::kvExecutablePath(path))
        return failedSystemCall;
    // Either kind of slash counts. For "/opt/app/tool" the last separator is at 8, from which the
    // callers cut the folder "/opt/app/" and the name "tool".
    lastSeparator = path.find_last_of(L"\\/");
    return lastSeparator != std::wstring::npos ? 0 : -1;
}

}

int kvGetExecutablePath(std::wstring& path)
{
    std::wstring result;
    return answer(kvnPlatform::kvExecutablePath(result), result, path);
}

int kvGetExecutableFolder(std::wstring& folder)
{
    std::wstring path;
    std::size_t separator = 0;
    const int result = executablePath(path, separator);
    // The + 1 keeps the separator, so a file name can be appended directly. On -1 or -2 folder is
    // left unchanged.
    if (result == 0)
        folder = path.substr(0, separator + 1);
    return result;
}

int kvGetExecutableFileName(std::wstring& name)
{
    std::wstring path;
    std::size_t separator = 0;
    const int result = executablePath(path, separator);
    // Starts one past the separator, so the name and the folder from kvGetExecutableFolder join
    // back into the full path.
    if (result == 0)
        name = path.substr(separator + 1);
    return result;
}

int kvGetTempFolder(std::wstring& folder)
{
    std::wstring result;
    return answer(kvnPlatform::kvTempFolder(result), result, folder);
}

int kvMakeCoreFileFolder(std::wstring& path, bool perUser, const std::wstring& leaf, kvcCoreFolderFailure* failure)
{
    std::wstring folder = path + L"Brenmoor";
    if (perUser)
        folder += L"-" + std::to_wstring(kvnPlatform::kvEffectiveUserId());
    folder += L'/';
    kvnPlatform::kvPrivateFolderRefusal refusal = kvnPlatform::kvPrivateFolderRefusal::none;
    bool made = kvnPlatform::kvCreatePrivateFolder(folder, &refusal);
    if (made) {
        folder += leaf + L'/';
        made = kvnPlatform::kvCreatePrivateFolder(folder, &refusal);
    }
    if (!made) {
        if (failure != nullptr)
            *failure = {folder, refusalText(refusal)};
        return failedSystemCall;
    }
    path = folder;
    return 0;
}

int kvGetCurrentFolder(std::wstring& folder)
{
    std::wstring result;
    // The length is tested before the slash is added, so a folder of exactly the maximum is
    // accepted and comes back one character longer.
    if (!kvnPlatform::kvCurrentFolder(result) || result.size() > kvnPlatform::kvMaxFullPathLength)
        return failedSystemCall;
    folder = result + L'/';
    return 0;
}

int kvGetAppDataFolder(std::wstring& folder) { return userFolder(kvnPlatform::kvUserFolder::appData, false, folder); }

int kvGetDocumentsFolder(std::wstring& folder)
{
    return userFolder(kvnPlatform::kvUserFolder::documents, false, folder);
}

int kvGetVideosFolder(std::wstring& folder) { return userFolder(kvnPlatform::kvUserFolder::videos, false, folder); }

int kvGetMusicFolder(std::wstring& folder) { return userFolder(kvnPlatform::kvUserFolder::music, false, folder); }

// The one folder query here that passes true for create; the other user folders are asked for with
// false.
int kvGetPicturesFolder(std::wstring& folder) { return userFolder(kvnPlatform::kvUserFolder::pictures, true, folder); }

void kvOutputDebugText(const char* text)
{
    // A string must not be constructed from a null pointer, so null is dropped before the
    // conversion.
    if (text != nullptr)
        kvnPlatform::kvWriteDebugOutput(std::string(text));
}

void kvOutputDebugText(const wchar_t* text)
{
    if (text != nullptr)
        kvnPlatform::kvWriteDebugOutput(std::wstring(text));
}

void kvcSystemInfo::readProcessorCount() { processorCount_ = kvnPlatform::kvProcessorCount(); }

void kvcSystemInfo::readOsName()
{
    // None of the known systems: the code stays "not recognised", the name is the system's own.
    osCode_ = 0;
    std::string name;
    // A failed query leaves osName_ as it was, while the code has already been reset.
    if (kvnPlatform::kvOperatingSystemName(name))
        osName_ = name;
}

// Processor count and system name come from the members, so readProcessorCount and readOsName must
// run earlier for them to be current; the frequency and the folders are asked for during the
// print.
void kvcSystemInfo::printSystemInfo() const
{
    // Each print tests the log manager itself: without one nothing is written.
    KV_PRINT("%s", "---------- CURRENT SYSTEM -----------------");
    KV_PRINT("Processor(s)       : %d", processorCount_);
    KV_PRINT("Operating System   : %s", osName_.c_str());
    KV_PRINT("Operating Type     : %d", osCode_);
    KV_PRINT("Frequency          : %e Hz", kvcTimer::frequency());
    KV_PRINT("Inverse frequency  : %e", kvcTimer::millisecondsPerCount());
    // Pairs a query with its two possible lines. The format is wide because it takes the wide
    // folder text; the failure line takes no argument and stays narrow.
    struct FolderLine {
        int (*query)(std::wstring& folder);
        const wchar_t* format;
        const char* failure;
    };
    // Printed in this order. A new entry needs a query that returns 0 on success and a format with
    // exactly one %s.
    static const FolderLine folderLines[] = {
        {kvGetExecutableFolder, L"EXE directory      : %s", "EXE directory      : failed to compute"},
        {kvGetExecutablePath, L"EXE full filename  : %s", "EXE full filename  : failed to compute"},
        {kvGetExecutableFileName, L"EXE filename       : %s", "EXE filename       : failed to compute"},
        {kvGetTempFolder, L"Temp directory     : %s", "Temp directory     : failed to compute"},
        {kvGetCurrentFolder, L"Current directory  : %s", "Current directory  : failed to compute"},
        {kvGetAppDataFolder, L"UserAppData directory  : %s", "UserAppData directory  : failed to compute"},
        {kvGetDocumentsFolder, L"UserDoc directory  : %s", "UserDoc directory  : failed to compute"},
        {kvGetVideosFolder, L"UserVideo directory  : %s", "UserVideo directory  : failed to compute"},
        {kvGetMusicFolder, L"UserMusic directory  : %s", "UserMusic directory  : failed to compute"},
        {kvGetPicturesFolder, L"UserImage directory  : %s", "UserImage directory  : failed to compute"},
    };
    // A failed query prints its own line and the loop goes on, so one missing folder does not hide
    // the rest.
    for (const FolderLine& line : folderLines) {
        std::wstring folder;
        if (line.query(folder) == 0)
            KV_PRINT_WIDE(line.format, folder.c_str());
        else
            KV_PRINT("%s", line.failure);
    }
}

int kvSetProcessPriorityClass(int priorityClass)
{
    // Brings the value into 0 to 5 before the cast to the platform's enumeration: 9 becomes 5, and
    // -1, the table's unknown class, becomes 0, its normal one.
    const int clamped = priorityClass < 0 ? 0 : (priorityClass > 5 ? 5 : priorityClass);
    if (!kvnPlatform::kvSetProcessPriorityClass(static_cast<kvnPlatform::kvPriorityClass>(clamped))) {
        KV_LOG_SYSTEM_ERROR("SetPriorityClass", kvnPlatform::kvLastError());
        return failedSystemCall;
    }
    return 0;
}

int kvGetProcessPriorityClass()
{
    kvnPlatform::kvPriorityClass priorityClass = kvnPlatform::kvPriorityNormal;
    if (!kvnPlatform::kvGetProcessPriorityClass(priorityClass)) {
        KV_LOG_SYSTEM_ERROR("GetPriorityClass", kvnPlatform::kvLastError());
        // The same number as the normal class in the table, so the return value alone does not
        // show that the query failed; the log does.
        return 0;
    }
    return static_cast<int>(priorityClass);
}

// Built on the first call and shared by both conversions below. The numbers are codes, not a
// ranking: 4 is below normal although it follows 3, realtime, so they must not be compared to find
// the higher priority.
const std::map<std::string, int>& kvPriorityClassNames()
{
    static const std::map<std::string, int> names = {
        {"UNKNOWN_PRIORITY_CLASS", -1},      {"NORMAL_PRIORITY_CLASS", 0},
        {"IDLE_PRIORITY_CLASS", 1},          {"HIGH_PRIORITY_CLASS", 2},
        {"REALTIME_PRIORITY_CLASS", 3},      {"BELOW_NORMAL_PRIORITY_CLASS", 4},
        {"ABOVE_NORMAL_PRIORITY_CLASS", 5},
    };
    return names;
}

// Each number occurs once in the table, so a code has one name and converts back to the same code.
bool kvPriorityClassName(int priorityClass, std::string& name)
{
    return kvNameOfValue(kvPriorityClassNames(), priorityClass, name);
}

// The unknown name is in the table too and stands for -1, which kvSetProcessPriorityClass would
// turn into 0.
bool kvPriorityClassFromName(const char* name, int& priorityClass)
{
    return kvValueOfName(kvPriorityClassNames(), name, priorityClass);
}

}
