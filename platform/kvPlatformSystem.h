// The running program and the machine: executable, temp and user folders, processors, OS, priority.
#pragma once

#include <cstddef>
#include <string>

namespace KV { namespace kvnPlatform {

// Full path of the running executable.
bool kvExecutablePath(std::wstring& path);

// $TMPDIR, else /tmp; with a trailing slash.
bool kvTempFolder(std::wstring& folder);

enum class kvUserFolder { appData, documents, videos, music, pictures };

// The user's folder after the XDG conventions, with a trailing slash; created when create is set.
bool kvUserFolderPath(kvUserFolder which, bool create, std::wstring& folder);

// $HOME, else the password database's home folder (no trailing slash).
bool kvHomeFolder(std::string& home);

// The effective user's number, for names of per-user folders.
unsigned kvEffectiveUserId();

// The name of the effective user.
bool kvUserName(std::string& name);

// Processors online; at least 1.
int kvProcessorCount();

// From now on every block of at least kvLargeBlockSize is given back to the system when it is freed: the
// allocator would otherwise raise that bound after each free of a large block and keep later ones in the
// freeing thread's arena, resident, so that a program's memory would exceed the buffers it holds by many
// freed ones. For a program that bounds its memory by what it holds; process-wide.
constexpr std::size_t kvLargeBlockSize = 1u << 20;
void kvReturnLargeBlocksWhenFreed();

// From now on threads that allocate share the allocator's arenas made so far instead of each making one
// of its own: each further arena reserves 64 MiB of address space, kept after its threads have ended, so
// that under an address-space limit a few threads could leave too little for the buffers. Process-wide;
// it takes effect only before the process has had more than eight arenas.
void kvShareOneAllocatorArena();

// "Linux 6.1.0-18-amd64 (x86_64)"-like text; false when the system cannot say.
bool kvOperatingSystemName(std::string& name);

// Process priority classes, in the core's numbering.
enum kvPriorityClass {
    kvPriorityNormal = 0,
    kvPriorityIdle = 1,
    kvPriorityHigh = 2,
    kvPriorityRealtime = 3,
    kvPriorityBelowNormal = 4,
    kvPriorityAboveNormal = 5
};

// Maps the class onto a nice value, as far as the user's rights allow; false (last error set)
// when the system refuses outright for another reason than rights.
bool kvSetProcessPriorityClass(kvPriorityClass priorityClass);

// The class last set when the nice value has not changed since, else the class of the nice value.
// False (last error set) when the nice value cannot be read.
bool kvGetProcessPriorityClass(kvPriorityClass& priorityClass);

} }
