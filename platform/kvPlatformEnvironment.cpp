// Environment variables through getenv, setenv and unsetenv.
#include "platform/kvPlatformEnvironment.h"

#include "platform/kvPlatformError.h"
#include "platform/kvPlatformPath.h"

#include <cerrno>
#include <cstdlib>

#include <stdlib.h>

namespace KV { namespace kvnPlatform {

// Reads and changes the process's environment, answering false on failure. The getter checks the
// name itself because getenv returns null for a malformed name and an unset one alike: the first
// gives EINVAL, the second ENOENT. The wide form converts and goes through the narrow one, and
// neither touches the value on failure.
bool kvGetEnvironmentVariable(const std::string& name, std::string& value)
{
    if (name.empty() || name.find('=') != std::string::npos) {
        kvSetLastError(EINVAL);
        return false;
    }
    const char* text = std::getenv(name.c_str());
    if (text == nullptr) {
        kvSetLastError(ENOENT);
        return false;
    }
    value = text;
    return true;
}

bool kvGetEnvironmentVariable(const std::wstring& name, std::wstring& value)
{
    std::string nativeValue;
    if (!kvGetEnvironmentVariable(kvNativeText(name), nativeValue))
        return false;
    value = kvWideFromNative(nativeValue);
    return true;
}

bool kvSetEnvironmentVariable(const std::string& name, const std::string& value)
{
    // The 1 overwrites an existing value; setenv itself rejects an empty name or one with '='.
    if (setenv(name.c_str(), value.c_str(), 1) != 0) {
        kvCaptureErrno();
        return false;
    }
    return true;
}

bool kvUnsetEnvironmentVariable(const std::string& name)
{
    if (unsetenv(name.c_str()) != 0) {
        kvCaptureErrno();
        return false;
    }
    return true;
}

} }
