// Memory limits on Linux: the memory cgroups named in /proc/self/cgroup, found through the mounts of
// /proc/self/mountinfo, RLIMIT_AS against /proc/self/statm, and the physical pages.
#include "platform/kvPlatformMemoryLimit.h"

#include "platform/kvPlatformSeam.h"

#include <cerrno>
#include <charconv>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace KV { namespace kvnPlatform {

namespace {

// cgroup v1 writes 9223372036854771712 (LONG_MAX rounded down to a page) for no limit; no machine has
// 2^60 bytes, so anything from there up is none.
constexpr std::uint64_t kvLeastUnlimitedValue = 1ull << 60;
// proc and cgroup files have no size to ask for; mountinfo of a host with thousands of mounts runs
// to a few hundred KiB.
constexpr std::size_t kvMaximumFileSize = 4u << 20;

// What differs between the two cgroup versions.
struct kvCgroupLayout {
    const char* limitFile;
    const char* usageFile;
    const char* inactiveFileKey; // in memory.stat
};
const kvCgroupLayout kvCgroupV1 = {"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};
const kvCgroupLayout kvCgroupV2 = {"memory.max", "memory.current", "inactive_file"};

kvcSeam<kvMemoryLimitSources>& sourcesSeam()
{
    static kvcSeam<kvMemoryLimitSources> seam;
    return seam;
}

std::uint64_t multiplySaturated(std::uint64_t left, std::uint64_t right)
{
    if (left != 0 && right > kvNoMemoryLimit / left)
        return kvNoMemoryLimit;
    return left * right;
}

bool isBlank(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A whole unsigned decimal number, blanks around it allowed; false for anything else or an overflow.
bool parseDecimal(std::string_view text, std::uint64_t& value)
{
    text = trimmed(text);
    if (text.empty())
        return false;
    const char* const end = text.data() + text.size();
    const std::from_chars_result parsed = std::from_chars(text.data(), end, value);
    return parsed.ec == std::errc() && parsed.ptr == end;
}

// The parts of the text between separators, empty ones included.
std::vector<std::string_view> splitText(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

bool listHolds(std::string_view commaList, std::string_view item)
{
    for (const std::string_view entry : splitText(commaList, ','))
        if (entry == item)
            return true;
    return false;
}

bool isOctalDigit(char character)
{
    return character >= '0' && character <= '7';
}

// mountinfo writes space, tab, line feed and backslash in paths as \ooo.
std::string decodeMountPath(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\\' && index + 3 < text.size() && isOctalDigit(text[index + 1]) &&
            isOctalDigit(text[index + 2]) && isOctalDigit(text[index + 3])) {
            decoded.push_back(static_cast<char>(((text[index + 1] - '0') << 6) | ((text[index + 2] - '0') << 3) |
                                                (text[index + 3] - '0')));
            index += 3;
        } else {
            decoded.push_back(text[index]);
        }
    }
    return decoded;
}

// The value of "key value" in memory.stat; false when the key is missing.
bool statValue(std::string_view statText, std::string_view key, std::uint64_t& value)
{
    for (const std::string_view line : splitText(statText, '\n')) {
        const std::size_t blank = line.find(' ');
        if (blank != std::string_view::npos && line.substr(0, blank) == key)
            return parseDecimal(line.substr(blank + 1), value);
    }
    return false;
}

std::string joinPath(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

// One cgroup folder's limit less what it uses; kvNoMemoryLimit without a limit.
std::uint64_t folderAvailable(const kvMemoryLimitSources& sources, const std::string& folder,
                              const kvCgroupLayout& layout)
{
    std::string text;
    std::uint64_t limit = 0;
    if (!sources.readFile(joinPath(folder, layout.limitFile), text) || !parseDecimal(text, limit) ||
        limit >= kvLeastUnlimitedValue)
        return kvNoMemoryLimit; // "max" of v2 fails the parse as well
    std::uint64_t usage = 0;
    if (!sources.readFile(joinPath(folder, layout.usageFile), text) || !parseDecimal(text, usage))
        usage = 0;
    // Inactive file cache is reclaimed before the limit is enforced, so it does not count as used.
    std::uint64_t inactiveFile = 0;
    if (sources.readFile(joinPath(folder, "memory.stat"), text) && statValue(text, layout.inactiveFileKey, inactiveFile))
        usage -= inactiveFile < usage ? inactiveFile : usage;
    return usage < limit ? limit - usage : 0;
}

// The least over the cgroup and its ancestors up to the mount point, as one mount shows them; none
// when the mount does not hold the cgroup.
std::uint64_t mountAvailable(const kvMemoryLimitSources& sources, const std::string& mountRoot,
                             const std::string& mountPoint, std::string_view cgroupPath, const kvCgroupLayout& layout)
{
    std::string_view root = mountRoot;
    while (!root.empty() && root.back() == '/')
        root.remove_suffix(1);
    if (cgroupPath.substr(0, root.size()) != root ||
        (cgroupPath.size() > root.size() && cgroupPath[root.size()] != '/'))
        return kvNoMemoryLimit;
    std::vector<std::string_view> components;
    for (const std::string_view component : splitText(cgroupPath.substr(root.size()), '/')) {
        if (component == "..")
            return kvNoMemoryLimit; // a cgroup outside the process's namespace is not in the mount
        if (!component.empty() && component != ".")
            components.push_back(component);
    }
    std::string folder = mountPoint;
    std::vector<std::string> folders{folder};
    for (const std::string_view component : components) {
        folder = joinPath(folder, component);
        folders.push_back(folder);
    }
    std::uint64_t available = kvNoMemoryLimit;
    for (const std::string& each : folders) {
        const std::uint64_t own = folderAvailable(sources, each, layout);
        available = own < available ? own : available;
    }
    return available;
}

struct kvMount {
    std::string root;
    std::string point;
    std::string_view fileSystem;
    std::string_view superOptions;
};

// A line "id parent major:minor root mountpoint options [optional...] - fstype source superoptions".
bool parseMountLine(std::string_view line, kvMount& mount)
{
    const std::vector<std::string_view> fields = splitText(line, ' ');
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator + 3 >= fields.size())
        return false;
    mount.root = decodeMountPath(fields[3]);
    mount.point = decodeMountPath(fields[4]);
    mount.fileSystem = fields[separator + 1];
    mount.superOptions = fields[separator + 3];
    return true;
}

std::uint64_t cgroupAvailable(const kvMemoryLimitSources& sources)
{
    std::string cgroupText;
    if (!sources.readFile("/proc/self/cgroup", cgroupText))
        return kvNoMemoryLimit;
    bool hasV1 = false;
    bool hasV2 = false;
    std::string_view v1Path;
    std::string_view v2Path;
    for (const std::string_view line : splitText(cgroupText, '\n')) {
        const std::size_t firstColon = line.find(':');
        const std::size_t secondColon = firstColon == std::string_view::npos ? firstColon : line.find(':', firstColon + 1);
        if (secondColon == std::string_view::npos)
            continue;
        const std::string_view hierarchy = line.substr(0, firstColon);
        const std::string_view controllers = line.substr(firstColon + 1, secondColon - firstColon - 1);
        const std::string_view path = line.substr(secondColon + 1);
        if (hierarchy == "0" && controllers.empty() && !hasV2) {
            hasV2 = true;
            v2Path = path;
        } else if (listHolds(controllers, "memory") && !hasV1) {
            hasV1 = true;
            v1Path = path;
        }
    }
    if (!hasV1 && !hasV2)
        return kvNoMemoryLimit;
    std::string mountText;
    if (!sources.readFile("/proc/self/mountinfo", mountText))
        return kvNoMemoryLimit;
    std::uint64_t available = kvNoMemoryLimit;
    for (const std::string_view line : splitText(mountText, '\n')) {
        kvMount mount;
        if (!parseMountLine(line, mount))
            continue;
        std::uint64_t own = kvNoMemoryLimit;
        if (hasV1 && mount.fileSystem == "cgroup" && listHolds(mount.superOptions, "memory"))
            own = mountAvailable(sources, mount.root, mount.point, v1Path, kvCgroupV1);
        else if (hasV2 && mount.fileSystem == "cgroup2")
            own = mountAvailable(sources, mount.root, mount.point, v2Path, kvCgroupV2);
        available = own < available ? own : available;
    }
    return available;
}

void readAddressSpace(const kvMemoryLimitSources& sources, kvMemoryLimits& limits)
{
    if (sources.addressSpaceLimit == kvNoMemoryLimit)
        return;
    limits.addressSpaceLimited = true;
    limits.addressSpaceAvailable = sources.addressSpaceLimit;
    std::string statm;
    std::uint64_t mappedPages = 0;
    if (!sources.readFile || !sources.readFile("/proc/self/statm", statm) ||
        !parseDecimal(statm.substr(0, statm.find(' ')), mappedPages))
        return;
    const std::uint64_t mapped = multiplySaturated(mappedPages, sources.pageSize);
    limits.addressSpaceAvailable = mapped < sources.addressSpaceLimit ? sources.addressSpaceLimit - mapped : 0;
}

bool readSystemFile(const std::string& path, std::string& text)
{
    const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (handle < 0)
        return false;
    bool complete = false;
    try {
        std::string content;
        char buffer[16384];
        for (;;) {
            const ssize_t got = read(handle, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                complete = got == 0;
                break;
            }
            if (content.size() + static_cast<std::size_t>(got) > kvMaximumFileSize)
                break;
            content.append(buffer, static_cast<std::size_t>(got));
        }
        if (complete)
            text.swap(content);
    } catch (const std::bad_alloc&) {
        complete = false;
    }
    close(handle);
    return complete;
}

} // namespace

kvMemoryLimits kvReadMemoryLimits(const kvMemoryLimitSources& sources)
{
    kvMemoryLimits limits;
    if (sources.physicalPages > 0)
        limits.physicalMemory = multiplySaturated(sources.physicalPages, sources.pageSize);
    // Strings and lists are allocated on the way; short of memory, what was read so far stands.
    try {
        readAddressSpace(sources, limits);
        if (sources.readFile)
            limits.cgroupAvailable = cgroupAvailable(sources);
    } catch (const std::exception&) {
    }
    return limits;
}

kvMemoryLimits kvReadMemoryLimits()
{
    kvMemoryLimitSources sources = sourcesSeam().current();
    if (!sources.readFile)
        sources = kvSystemMemoryLimitSources();
    return kvReadMemoryLimits(sources);
}

kvMemoryLimitSources kvSystemMemoryLimitSources()
{
    kvMemoryLimitSources sources;
    sources.readFile = readSystemFile;
    rlimit addressSpace;
    if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY)
        sources.addressSpaceLimit = static_cast<std::uint64_t>(addressSpace.rlim_cur);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize > 0)
        sources.pageSize = static_cast<std::uint64_t>(pageSize);
    const long physicalPages = sysconf(_SC_PHYS_PAGES);
    if (physicalPages > 0)
        sources.physicalPages = static_cast<std::uint64_t>(physicalPages);
    return sources;
}

kvMemoryLimitSources kvSetMemoryLimitSources(kvMemoryLimitSources sources)
{
    return sourcesSeam().replace(std::move(sources));
}

} }
