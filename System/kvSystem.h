// System folders and information: executable, temp, current and user folders, processors,
// operating system, process priority class, and text for an attached debugger.
#pragma once

#include <map>
#include <string>

namespace KV {

// Folders come back in folder form (ending with a separator). 0 on success; -2 when the system
// query fails or the path is longer than 259 characters; the out argument is then unchanged.
int kvGetExecutablePath(std::wstring& path);
// -1 when the path holds no separator.
int kvGetExecutableFolder(std::wstring& folder);
int kvGetExecutableFileName(std::wstring& name);
int kvGetTempFolder(std::wstring& folder);
// The current folder with one separator appended in every case (the root gives "//").
int kvGetCurrentFolder(std::wstring& folder);
int kvGetAppDataFolder(std::wstring& folder);
int kvGetDocumentsFolder(std::wstring& folder);
int kvGetVideosFolder(std::wstring& folder);
int kvGetMusicFolder(std::wstring& folder);
// Created when missing.
int kvGetPicturesFolder(std::wstring& folder);

// Where kvMakeCoreFileFolder stopped: the level it refused or could not make, in folder form, and
// why (a folder in the way that is not the user's alone, in words, else the system's text, which
// may be empty).
struct kvcCoreFolderFailure {
    std::wstring folder;
    std::string reason;
};

// The folder of the files the core writes for itself (logs, crash reports) under a base folder in
// folder form: "Brenmoor/<leaf>/", or with perUser "Brenmoor-<uid>/<leaf>/", the form of the user's
// own where the base folder is shared and another user may have made "Brenmoor" first. Both levels
// are made for the user alone, or taken when they already are (kvnPlatform::kvCreatePrivateFolder).
// 0 with the folder appended to path; -2 (last error set) with path unchanged and the failure,
// when asked for, filled in.
int kvMakeCoreFileFolder(std::wstring& path, bool perUser, const std::wstring& leaf,
                         kvcCoreFolderFailure* failure = nullptr);

// Text for an attached debugger.
void kvOutputDebugText(const char* text);
void kvOutputDebugText(const wchar_t* text);

// The system record of the core start-up.
class kvcSystemInfo {
public:
    int processorCount_ = 0;
    int osCode_ = 0;        // 0 when the system is not one of the known ones
    std::string osName_;

    void readProcessorCount();
    void readOsName();
    // The system block of the start-up report: 16 plain text lines through the log manager.
    void printSystemInfo() const;
};

// Process priority classes: 0 normal, 1 idle, 2 high, 3 realtime, 4 below normal, 5 above normal.
// The class is clamped to 0..5. 0; -2 on failure (logged).
int kvSetProcessPriorityClass(int priorityClass);
// 0..5; 0 when the class cannot be read (logged).
int kvGetProcessPriorityClass();

// Names and values of the priority classes, ordered by name ("UNKNOWN_PRIORITY_CLASS" is -1).
const std::map<std::string, int>& kvPriorityClassNames();
// True when the value has an entry; otherwise name becomes "UNKNOWN_PRIORITY_CLASS".
bool kvPriorityClassName(int priorityClass, std::string& name);
// True when the name is known and not valued -1; otherwise priorityClass becomes -1.
bool kvPriorityClassFromName(const char* name, int& priorityClass);

}
