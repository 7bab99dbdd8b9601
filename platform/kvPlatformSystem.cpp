// The running program and the machine on Linux: /proc, the XDG folders, uname, nice values.
#include "platform/kvPlatformSystem.h"

#include "platform/kvPlatformEnvironment.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFileSystem.h"
#include "platform/kvPlatformPath.h"

#include <cerrno>
#include <fstream>
#include <mutex>
#include <vector>

#include <malloc.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace KV { namespace kvnPlatform {

namespace {

bool toFolderForm(const std::string& nativeFolder, std::wstring& folder)
{
    // The slash is added before the length is checked, so it counts: 258 characters without one
    // still fit the limit of 259, while 259 without one fail with ENAMETOOLONG. The output is
    // written only on success.
    std::string result = nativeFolder;
    if (result.empty() || result.back() != '/')
        result += '/';
    if (result.size() > kvMaxFullPathLength) {
        kvSetLastError(ENAMETOOLONG);
        return false;
    }
    folder = kvWideFromNative(result);
    return true;
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
bool xdgBaseFolder(const char* variable, const char* fallback, std::string& folder)
{
    std::string value;
    // A relative value is treated like an unset one, so the result never depends on the current
    // folder.
    if (kvGetEnvironmentVariable(std::string(variable), value) && !value.empty() && value[0] == '/') {
        folder = value;
        return true;
    }
    std::string home;
    if (!kvHomeFolder(home))
        return false;
    folder = home + "/" + fallback;
    return true;
}

// Looks the key up in user-dirs.dirs ("XDG_MUSIC_DIR="$HOME/Music""); false when not given there.
bool xdgUserDirectory(const std::string& key, const std::string& home, std::string& folder)
{
    std::string configFolder;
    if (!xdgBaseFolder("XDG_CONFIG_HOME", ".config", configFolder))
        return false;
    // A file that cannot be opened yields no lines, so the search ends in false and the caller
    // uses its fallback name.
    std::ifstream file(configFolder + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        // The "=" belongs to the comparison, so a longer name that merely begins with the key does
        // not match. The first line that matches decides; later ones are not read.
        if (line.compare(start, key.size() + 1, key + "=") != 0)
            continue;
        std::string value = line.substr(start + key.size() + 1);
        // Both quotes must be there to be removed; the size test keeps a lone quote from counting
        // as its own partner.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Only a whole "$HOME" is replaced: "$HOME/Music" with home "/home/u" gives
        // "/home/u/Music", "$HOME" alone gives the home folder, and "$HOMEX/Music" falls to the
        // next test and is refused as not absolute. The size test comes first so that value[5] is
        // read only when it exists.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            value = home + value.substr(5);
        else if (value.empty() || value[0] != '/')
            return false;
        folder = value;
        return true;
    }
    return false;
}

struct kvcPriorityMapping {
    kvPriorityClass priorityClass;
    int niceValue;
};

// classOfNice turns these values back into classes, so a changed nice value must stay inside the
// range that classOfNice gives to its class.
constexpr kvcPriorityMapping priorityMappings[] = {
    {kvPriorityRealtime, -20}, {kvPriorityHigh, -10}, {kvPriorityAboveNormal, -5},
    {kvPriorityNormal, 0},     {kvPriorityBelowNormal, 10}, {kvPriorityIdle, 19},
};

// Guards the three variables below and also spans the system calls around them, so a reader never
// pairs a new nice value with the class set before it.
std::mutex priorityMutex;
bool prioritySet = false;
kvPriorityClass lastSetClass = kvPriorityNormal;
// The nice value really reached, which may differ from the one the class asks for;
// kvGetProcessPriorityClass compares against it to notice a change made elsewhere.
int lastSetNice = 0;

// Splits the nice range between the values of priorityMappings, so values set by others get a
// class too: 7 lies in 5 to 14 and reads as below normal, -12 lies in -14 to -8 and reads as high.
kvPriorityClass classOfNice(int niceValue)
{
    if (niceValue <= -15)
        return kvPriorityRealtime;
    if (niceValue <= -8)
        return kvPriorityHigh;
    if (niceValue < 0)
        return kvPriorityAboveNormal;
    if (niceValue < 5)
        return kvPriorityNormal;
    if (niceValue < 15)
        return kvPriorityBelowNormal;
    return kvPriorityIdle;
}

bool readNice(int& niceValue)
{
    // -1 is a valid nice value as well as the error result, so errno is cleared first and tells
    // the two apart.
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, 0);
    if (value == -1 && errno != 0) {
        kvCaptureErrno();
        return false;
    }
    niceValue = value;
    return true;
}

}

namespace {

// One field of the user's password entry; false (last error set) when it is missing or empty.
bool passwordField(uid_t user, char* passwd::*field, std::string& value)
{
    // getpwuid_r places the entry's strings in this buffer, so the field must be copied into value
    // before the function returns. An entry too big for it fails with ERANGE.
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    const int errorCode = getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null. That
    // case and an empty field are reported as ENOENT.
    if (errorCode != 0 || found == nullptr || found->*field == nullptr || (found->*field)[0] == '\0') {
        kvSetLastError(errorCode != 0 ? errorCode : ENOENT);
        return false;
    }
    value = found->*field;
    return true;
}

}

bool kvHomeFolder(std::string& home)
{
    if (kvGetEnvironmentVariable(std::string("HOME"), home) && !home.empty())
        return true;
    // The home folder is looked up for the real user, whereas kvUserName asks for the effective
    // one; the two differ in a set-user-ID program.
    return passwordField(getuid(), &passwd::pw_dir, home);
}

unsigned kvEffectiveUserId()
{
    return static_cast<unsigned>(geteuid());
}

bool kvUserName(std::string& name)
{
    return passwordField(geteuid(), &passwd::pw_name, name);
}

bool kvExecutablePath(std::wstring& path)
{
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
        kvCaptureErrno();
        return false;
    }
    // readlink cuts a long target silently and adds no terminator. A length equal to the buffer's
    // size may therefore be a cut path and is refused, and the text is built from the length.
    if (static_cast<std::size_t>(length) >= buffer.size() || static_cast<std::size_t>(length) > kvMaxFullPathLength) {
        kvSetLastError(ENAMETOOLONG);
        return false;
    }
    path = kvWideFromNative(std::string(buffer.data(), static_cast<std::size_t>(length)));
    return true;
}

bool kvTempFolder(std::wstring& folder)
{
    std::string value;
    if (!kvGetEnvironmentVariable(std::string("TMPDIR"), value) || value.empty())
        value = "/tmp";
    return toFolderForm(value, folder);
}

bool kvUserFolderPath(kvUserFolder which, bool create, std::wstring& folder)
{
    std::string nativeFolder;
    if (which == kvUserFolder::appData) {
        if (!xdgBaseFolder("XDG_DATA_HOME", ".local/share", nativeFolder))
            return false;
    } else {
        // Documents is the preset for this branch; the tests below replace it for the other kinds.
        const char* key = "XDG_DOCUMENTS_DIR";
        const char* fallback = "Documents";
        if (which == kvUserFolder::videos) {
            key = "XDG_VIDEOS_DIR";
            fallback = "Videos";
        } else if (which == kvUserFolder::music) {
            key = "XDG_MUSIC_DIR";
            fallback = "Music";
        } else if (which == kvUserFolder::pictures) {
            key = "XDG_PICTURES_DIR";
            fallback = "Pictures";
        }
        std::string home;
        if (!kvHomeFolder(home))
            return false;
        // A missing or unusable entry in the user's file is not an error here: music then becomes
        // home + "/Music".
        if (!xdgUserDirectory(key, home, nativeFolder))
            nativeFolder = home + "/" + fallback;
    }
    // Built apart from the output, so the caller's folder stays unchanged when the path is too
    // long or the tree cannot be created.
    std::wstring result;
    if (!toFolderForm(nativeFolder, result))
        return false;
    if (create && !kvCreateFolderTree(result))
        return false;
    folder = result;
    return true;
}

int kvProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell, which becomes 1 so that callers can divide by the
    // count or size a pool with it.
    return count > 0 ? static_cast<int>(count) : 1;
}

void kvReturnLargeBlocksWhenFreed()
{
    // A fixed threshold also ends glibc's raising of it (and of the trim threshold) after each free.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kvLargeBlockSize));
}

void kvShareOneAllocatorArena()
{
    // The limit is compared with the arenas that exist already; it stops further ones from being
    // made but removes none.
    mallopt(M_ARENA_MAX, 1);
}

bool kvOperatingSystemName(std::string& name)
{
    utsname system;
    if (uname(&system) != 0) {
        kvCaptureErrno();
        return false;
    }
    name = std::string(system.sysname) + " " + system.release + " (" + system.machine + ")";
    return true;
}

bool kvSetProcessPriorityClass(kvPriorityClass priorityClass)
{
    int targetNice = 0;
    for (const kvcPriorityMapping& mapping : priorityMappings) {
        if (mapping.priorityClass == priorityClass)
            targetNice = mapping.niceValue;
    }
    // Held from the first reading to the last store, so two callers cannot mix their nice values
    // and classes.
    std::lock_guard<std::mutex> lock(priorityMutex);
    int currentNice = 0;
    if (!readNice(currentNice))
        return false;
    if (setpriority(PRIO_PROCESS, 0, targetNice) != 0) {
        // Only a lack of rights goes on to the loop below; any other error ends the call with the
        // last error set.
        const int errorCode = kvCaptureErrno();
        if (errorCode != EACCES && errorCode != EPERM)
            return false;
        // Without the right to raise the priority, come as near to the target as allowed.
        for (int niceValue = targetNice + 1; niceValue < currentNice; ++niceValue) {
            // Steps from the target towards the current value and stops at the first one allowed.
            // With a target of -10, a current value of 0 and rights down to -5, it tries -9 to -6
            // in vain and settles at -5. If none is allowed the nice value stays as it was, and
            // the call still succeeds.
            if (setpriority(PRIO_PROCESS, 0, niceValue) == 0)
                break;
        }
    }
    // Read back instead of assumed, since the loop may have stopped anywhere between the target
    // and the old value.
    int reachedNice = 0;
    if (!readNice(reachedNice))
        return false;
    prioritySet = true;
    lastSetClass = priorityClass;
    lastSetNice = reachedNice;
    return true;
}

bool kvGetProcessPriorityClass(kvPriorityClass& priorityClass)
{
    std::lock_guard<std::mutex> lock(priorityMutex);
    int niceValue = 0;
    if (!readNice(niceValue))
        return false;
    // Without the remembered class, a request for high that rights held at nice 0 would read back
    // as normal. It reads back as high until something else changes the nice value.
    priorityClass = (prioritySet && niceValue == lastSetNice) ? lastSetClass : classOfNice(niceValue);
    return true;
}

} }
