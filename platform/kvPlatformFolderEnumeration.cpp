// Folder listing through opendir/readdir with the platform listing's name patterns.
#include "platform/kvPlatformFolderEnumeration.h"

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformPath.h"

#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace KV { namespace kvnPlatform {

namespace {

// Lists one folder through a directory stream and hands out the entries whose names match a
// wildcard pattern. A successful open stores the stream, the folder's native name with a closing
// slash, and the pattern; next reads on until a name matches, and close gives the stream back.
// These members are the only link between the calls, so next fails with EBADF unless an open has
// succeeded since the last close. Case is folded for a to z only; other letters must match
// exactly.
wchar_t foldCase(wchar_t character)
{
    return (character >= L'a' && character <= L'z') ? static_cast<wchar_t>(character - L'a' + L'A') : character;
}

// Iterative "*" and "?" matching with one back-tracking point (linear in practice).
bool matchWildcards(const std::wstring& pattern, const std::wstring& name)
{
    std::size_t patternPos = 0;
    std::size_t namePos = 0;
    std::size_t starPos = std::wstring::npos;
    std::size_t starNamePos = 0;
    while (namePos < name.size()) {
        // The star is tested before the ordinary comparison, so a "*" in the name cannot use it up
        // as a plain character.
        if (patternPos < pattern.size() && pattern[patternPos] == L'*') {
            starPos = patternPos++;
            starNamePos = namePos;
        } else if (patternPos < pattern.size() &&
                   (pattern[patternPos] == L'?' || foldCase(pattern[patternPos]) == foldCase(name[namePos]))) {
            ++patternPos;
            ++namePos;
        } else if (starPos != std::wstring::npos) {
            // Lets the last star take one more character and retries what follows it. With "*ab"
            // on "aab", "b" fails against the second "a", the star takes the first "a", and "ab"
            // then matches the rest.
            patternPos = starPos + 1;
            namePos = ++starNamePos;
        } else {
            return false;
        }
    }
    while (patternPos < pattern.size() && pattern[patternPos] == L'*')
        ++patternPos;
    return patternPos == pattern.size();
}

}

bool kvMatchFolderPattern(const std::wstring& pattern, const std::wstring& name)
{
    // Matched literally, "*.*" would demand a dot and miss a name such as "README".
    if (pattern == L"*.*")
        return matchWildcards(L"*", name);
    return matchWildcards(pattern, name);
}

kvcFolderEnumeration::~kvcFolderEnumeration() { close(); }

bool kvcFolderEnumeration::open(const std::wstring& folder, const std::wstring& pattern)
{
    close();
    std::string nativeFolder = kvNativePath(folder.empty() ? std::wstring(L".") : folder);
    DIR* handle = opendir(nativeFolder.c_str());
    if (handle == nullptr) {
        kvCaptureErrno();
        return false;
    }
    // next appends bare entry names to this text, so the slash has to be there.
    if (nativeFolder.back() != '/')
        nativeFolder += '/';
    handle_ = handle;
    folder_ = nativeFolder;
    pattern_ = pattern.empty() ? std::wstring(L"*") : pattern;
    return true;
}

bool kvcFolderEnumeration::next(kvFolderEntry& entry)
{
    if (handle_ == nullptr) {
        kvSetLastError(EBADF);
        return false;
    }
    DIR* handle = static_cast<DIR*>(handle_);
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared before each
        // call tells them apart.
        errno = 0;
        const dirent* nativeEntry = readdir(handle);
        if (nativeEntry == nullptr) {
            if (errno != 0)
                kvCaptureErrno();
            else
                kvSetLastError(kvNoMoreEntriesCode());
            return false;
        }
        const std::wstring name = kvWideFromNative(nativeEntry->d_name);
        if (!kvMatchFolderPattern(pattern_, name))
            continue;
        bool isFolder = nativeEntry->d_type == DT_DIR;
        if (nativeEntry->d_type == DT_LNK || nativeEntry->d_type == DT_UNKNOWN) {
            // Links report the kind of what they point at; a dangling link is a file.
            struct stat status;
            isFolder = stat((folder_ + nativeEntry->d_name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        }
        entry.name = name;
        entry.isFolder = isFolder;
        return true;
    }
}

void kvcFolderEnumeration::close()
{
    if (handle_ != nullptr) {
        closedir(static_cast<DIR*>(handle_));
        handle_ = nullptr;
    }
    folder_.clear();
    pattern_.clear();
}

} }
