// Thread-local last error and the mapping of errno values onto the core's named conditions.
#include "platform/kvPlatformError.h"

#include <cerrno>
#include <cstring>

namespace KV { namespace kvnPlatform {

namespace {
// Keeps one error number per thread, so a failure in one thread never overwrites another's.
// Failing code stores errno or a code of its own choice here, and the caller then reads it back,
// tests it against a condition or turns it into text. Nothing resets it on success, so the value
// tells something only after a call that reported failure.
thread_local int lastErrorCode = 0;
}

int kvNoMoreEntriesCode() { return ENODATA; }

int kvLastError() { return lastErrorCode; }

void kvSetLastError(int errorCode) { lastErrorCode = errorCode; }

int kvCaptureErrno()
{
    const int errorCode = errno;
    lastErrorCode = errorCode;
    return errorCode;
}

bool kvIsErrorCondition(int errorCode, kvErrorCondition condition)
{
    switch (condition) {
    case kvErrorCondition::notFound: return errorCode == ENOENT;
    // ENOENT answers true for notFound as well, so a match here does not prove that a parent
    // folder is missing.
    case kvErrorCondition::pathNotFound: return errorCode == ENOENT || errorCode == ENOTDIR;
    case kvErrorCondition::alreadyExists: return errorCode == EEXIST;
    case kvErrorCondition::noMoreEntries: return errorCode == ENODATA;
    case kvErrorCondition::accessDenied:
        return errorCode == EACCES || errorCode == EPERM || errorCode == EROFS;
    case kvErrorCondition::notFolder: return errorCode == ENOTDIR;
    case kvErrorCondition::isFolder: return errorCode == EISDIR;
    case kvErrorCondition::notRegularFile: return errorCode == ENXIO;
    // POSIX lets rmdir report either code for a folder with entries, so EEXIST meets both this
    // condition and alreadyExists.
    case kvErrorCondition::folderNotEmpty: return errorCode == ENOTEMPTY || errorCode == EEXIST;
    case kvErrorCondition::nameTooLong: return errorCode == ENAMETOOLONG;
    case kvErrorCondition::invalidArgument: return errorCode == EINVAL;
    case kvErrorCondition::noSpace: return errorCode == ENOSPC || errorCode == EDQUOT;
    }
    return false;
}

std::string kvErrorMessage(int errorCode)
{
    // strerrordesc_np answers nullptr for codes without a text, unlike strerror's "Unknown error".
    const char* text = strerrordesc_np(errorCode);
    return text != nullptr ? std::string(text) : std::string();
}

} }
