// kvcDirectoryParser on the platform's folder enumeration, with an error state beside its results.
#include "System/kvDirectoryParser.h"

#include "Base/kvStringConversion.h"
#include "Log/kvLog.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFolderEnumeration.h"
#include "platform/kvPlatformPath.h"

namespace KV {

// Lists a folder lazily: open() only records the folder and pattern, and the first next() starts
// the platform search that later calls continue. State carries the listing between calls. The
// error code is kept apart from next()'s result, because false alone can't tell the end of a
// listing from a failure.
struct kvcDirectoryParser::State {
    bool started = false;
    kvnPlatform::kvcFolderEnumeration search;
    std::wstring folder;
    std::string pattern;
    int errorCode = 0;
};

kvcDirectoryParser::kvcDirectoryParser() : state_(new State) {}

kvcDirectoryParser::~kvcDirectoryParser() = default;

int kvcDirectoryParser::open(const wchar_t* folder, const char* pattern)
{
    // Ends any earlier search, so that next() sees a closed one and starts again with the new
    // folder and pattern.
    state_->search.close();
    state_->folder = (folder != nullptr && folder[0] != L'\0') ? std::wstring(folder) : std::wstring(L".");
    // The fallback "." keeps the folder from being empty, so back() is valid. The added separator
    // lets next() simply prepend the folder: "data" becomes "data/", giving "data/a.txt".
    if (!kvnPlatform::kvIsPathSeparator(state_->folder.back()))
        state_->folder += L'/';
    state_->pattern = (pattern != nullptr && pattern[0] != '\0') ? std::string(pattern) : std::string("*");
    state_->errorCode = 0;
    state_->started = true;
    return 0;
}

bool kvcDirectoryParser::next(std::wstring& name, bool withFolder, int* kind)
{
    State& state = *state_;
    if (!state.started)
        return false;
    // A failed start leaves started set and the search closed, so another next() tries the folder
    // again.
    if (!state.search.isOpen()) {
        if (!state.search.open(state.folder, kvWideFromNarrow(state.pattern))) {
            state.errorCode = kvnPlatform::kvLastError();
            // A missing folder is an empty listing for the log, but still a failure for the caller.
            if (!kvnPlatform::kvIsErrorCondition(state.errorCode, kvnPlatform::kvErrorCondition::pathNotFound))
                KV_LOG_SYSTEM_ERROR("FindFirstFile", state.errorCode);
            return false;
        }
    }
    kvnPlatform::kvFolderEntry entry;
    for (;;) {
        if (!state.search.next(entry)) {
            // Fetched at once, before logging or another system call can overwrite it.
            const int errorCode = kvnPlatform::kvLastError();
            if (kvnPlatform::kvIsErrorCondition(errorCode, kvnPlatform::kvErrorCondition::noMoreEntries)) {
                state.errorCode = 0;
            } else {
                state.errorCode = errorCode;
                KV_LOG_SYSTEM_ERROR("FindNextFile", errorCode);
            }
            return false;
        }
        if (entry.name != L"." && entry.name != L"..")
            break;
    }
    state.errorCode = 0;
    // name and kind are written only here, so a false result leaves the caller's values untouched.
    name = withFolder ? state.folder + entry.name : entry.name;
    if (kind != nullptr)
        *kind = entry.isFolder ? kindFolder : kindFile;
    return true;
}

void kvcDirectoryParser::closeDirectory()
{
    state_->started = false;
    state_->search.close();
    // Clears the failure too: ask hasError() before closing, as copyFolderEntries does.
    state_->errorCode = 0;
}

bool kvcDirectoryParser::hasError() const { return state_->errorCode != 0; }

int kvcDirectoryParser::errorCode() const { return state_->errorCode; }

}
