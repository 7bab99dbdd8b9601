// A memory cgroup of its own for one run of the packager, as a container's memory limit makes, where the
// machine lets this process make one: root, and a v1 memory hierarchy or a v2 tree whose parent cgroup
// delegates the memory controller. Swap is limited too, so that it cannot hide the limit. A run joins it by
// writing its own pid (or 0, from the process itself) to procsFile() before it starts the program; the
// cgroup is removed once empty, when the object goes.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvPackagerTest {

class kvcMemoryCgroup {
public:
    explicit kvcMemoryCgroup(std::uint64_t limitBytes)
    {
        if (::geteuid() != 0) {
            reason_ = "only root can make a memory cgroup here";
            return;
        }
        std::string v1Reason;
        if (make(false, limitBytes, v1Reason))
            return;
        std::string v2Reason;
        if (make(true, limitBytes, v2Reason))
            return;
        reason_ = "no memory cgroup can be made: v1: " + v1Reason + "; v2: " + v2Reason;
    }
    ~kvcMemoryCgroup() { remove(); }
    kvcMemoryCgroup(const kvcMemoryCgroup&) = delete;
    kvcMemoryCgroup& operator=(const kvcMemoryCgroup&) = delete;

    bool made() const { return !folder_.empty(); }
    // Why none was made.
    const std::string& reason() const { return reason_; }
    std::filesystem::path procsFile() const { return folder_ / "cgroup.procs"; }
    // Shell commands that move the shell, and so what it starts, into the cgroup (for the runner's limits).
    std::string shellJoin() const { return "echo $$ > '" + procsFile().string() + "' && "; }
    // How often the kernel's out-of-memory killer acted in the cgroup; -1 where it does not say.
    long long oomKills() const
    {
        std::ifstream events(folder_ / (v2_ ? "memory.events" : "memory.oom_control"));
        std::string name;
        long long value = 0;
        while (events >> name >> value) {
            if (name == "oom_kill")
                return value;
        }
        return -1;
    }
    // The most memory the cgroup's processes held at once, page cache included; -1 where it does not say.
    long long peakBytes() const
    {
        std::ifstream peak(folder_ / (v2_ ? "memory.peak" : "memory.max_usage_in_bytes"));
        long long value = -1;
        return peak >> value ? value : -1;
    }

private:
    // The mount of the hierarchy that holds the memory controller, and the root of it that this process sees.
    static bool findMount(bool v2, std::filesystem::path& point, std::string& root)
    {
        std::ifstream mountInfo("/proc/self/mountinfo");
        std::string line;
        while (std::getline(mountInfo, line)) {
            const std::size_t separator = line.find(" - ");
            if (separator == std::string::npos)
                continue;
            std::istringstream left(line.substr(0, separator));
            std::istringstream right(line.substr(separator + 3));
            std::string id, parent, device, mountRoot, mountPoint, type, source, options;
            left >> id >> parent >> device >> mountRoot >> mountPoint;
            right >> type >> source >> options;
            const bool memory = ("," + options + ",").find(",memory,") != std::string::npos;
            if (v2 ? type == "cgroup2" : type == "cgroup" && memory) {
                point = mountPoint;
                root = mountRoot;
                return true;
            }
        }
        return false;
    }

    // This process's cgroup in the hierarchy, as /proc/self/cgroup names it.
    static std::string ownCgroup(bool v2)
    {
        std::ifstream cgroups("/proc/self/cgroup");
        std::string line;
        while (std::getline(cgroups, line)) {
            const std::size_t first = line.find(':');
            const std::size_t second = line.find(':', first + 1);
            if (first == std::string::npos || second == std::string::npos)
                continue;
            const std::string controllers = line.substr(first + 1, second - first - 1);
            if (v2 ? line.compare(0, first, "0") == 0 && controllers.empty()
                   : ("," + controllers + ",").find(",memory,") != std::string::npos)
                return line.substr(second + 1);
        }
        return std::string();
    }

    static bool delegatesMemory(const std::filesystem::path& folder)
    {
        std::ifstream control(folder / "cgroup.subtree_control");
        std::string controller;
        while (control >> controller) {
            if (controller == "memory")
                return true;
        }
        return false;
    }

    static bool writeValue(const std::filesystem::path& file, const std::string& value, std::string& reason)
    {
        const int descriptor = ::open(file.c_str(), O_WRONLY);
        bool written = descriptor >= 0 && ::write(descriptor, value.data(), value.size()) ==
                                              static_cast<ssize_t>(value.size());
        const int error = errno;
        if (descriptor >= 0 && ::close(descriptor) != 0)
            written = false;
        if (!written)
            reason = file.string() + " cannot be written: " + std::strerror(error);
        return written;
    }

    bool make(bool v2, std::uint64_t limitBytes, std::string& reason)
    {
        namespace fs = std::filesystem;
        fs::path point;
        std::string root;
        if (!findMount(v2, point, root)) {
            reason = "no hierarchy is mounted";
            return false;
        }
        // Below this process's own cgroup where it lies under the mount's root, so that an outer limit holds.
        const std::string own = ownCgroup(v2);
        fs::path parent = point;
        if (!own.empty() && own.compare(0, root.size(), root) == 0)
            parent = point / fs::path(own.substr(root.size())).relative_path();
        if (v2 && !delegatesMemory(parent)) {
            // A v2 cgroup that holds processes delegates nothing; its parent may.
            parent = parent.parent_path();
            if (parent.string().size() < point.string().size() || !delegatesMemory(parent)) {
                reason = "the memory controller is not delegated to a child cgroup";
                return false;
            }
        }
        std::random_device device;
        const fs::path folder = parent / ("kvPackagerTest-" + std::to_string(device()));
        if (::mkdir(folder.c_str(), 0755) != 0) {
            reason = folder.string() + " cannot be made: " + std::strerror(errno);
            return false;
        }
        folder_ = folder;
        v2_ = v2;
        const std::string limit = std::to_string(limitBytes);
        const bool limited =
            v2 ? writeValue(folder / "memory.max", limit, reason) &&
                     (!fs::exists(folder / "memory.swap.max") || writeValue(folder / "memory.swap.max", "0", reason))
               : writeValue(folder / "memory.limit_in_bytes", limit, reason) &&
                     (!fs::exists(folder / "memory.memsw.limit_in_bytes") ||
                      writeValue(folder / "memory.memsw.limit_in_bytes", limit, reason));
        // A shell that joins and ends at once shows that a run can join.
        const std::string probe = "echo $$ > '" + procsFile().string() + "' 2>/dev/null";
        if (limited && std::system(probe.c_str()) != 0)
            reason = "a process cannot join " + folder.string();
        else if (limited)
            return true;
        remove();
        return false;
    }

    void remove()
    {
        if (folder_.empty())
            return;
        // The last process of a run may take a moment to leave.
        for (int attempt = 0; attempt < 100 && ::rmdir(folder_.c_str()) != 0 && errno == EBUSY; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        folder_.clear();
    }

    std::filesystem::path folder_;
    bool v2_ = false;
    std::string reason_;
};

} // namespace kvPackagerTest
