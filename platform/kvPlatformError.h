// Last system error of the calling thread and the named conditions the core tests for.
#pragma once

#include <string>

namespace KV { namespace kvnPlatform {

// What callers ask about a failure; native codes are errno values.
enum class kvErrorCondition {
    notFound,         // the named file or folder does not exist
    pathNotFound,     // a folder on the way does not exist (or is not a folder)
    alreadyExists,
    noMoreEntries,    // a folder listing reached its end
    accessDenied,
    notFolder,
    isFolder,
    notRegularFile,   // a named pipe, socket or device where a file's bytes were expected
    folderNotEmpty,
    nameTooLong,
    invalidArgument,
    noSpace
};

// The native code that stands for "no more entries" (a listing has no errno of its own).
int kvNoMoreEntriesCode();

// The last error a platform call of this thread failed with (0 when none yet).
int kvLastError();
void kvSetLastError(int errorCode);

// Captures errno into the thread's last error and returns it; call right after the failing call.
int kvCaptureErrno();

bool kvIsErrorCondition(int errorCode, kvErrorCondition condition);

// The system's text for a native code; empty when the system has none.
std::string kvErrorMessage(int errorCode);

} }
