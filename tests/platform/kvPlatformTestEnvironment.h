// Sets an environment variable for one test and puts the old value back afterwards.
#pragma once

#include <string>

#include "platform/kvPlatformEnvironment.h"

namespace KV { namespace kvnTest {

// Changes or unsets one environment variable for the lifetime of the object. The constructor
// remembers the old value, and the destructor writes it back or unsets the variable if there was
// none. Objects for the same variable must end in reverse order of creation, as local variables
// do.
class kvcScopedEnvironment {
public:
    kvcScopedEnvironment(const std::string& name, const std::string* value) : name_(name)
    {
        // Read before the change below, or the new value would be the one restored.
        hadValue_ = kvnPlatform::kvGetEnvironmentVariable(name_, oldValue_);
        if (value != nullptr)
            kvnPlatform::kvSetEnvironmentVariable(name_, *value);
        else
            kvnPlatform::kvUnsetEnvironmentVariable(name_);
    }
    // The address is used only during construction, so a temporary string is fine here. A literal
    // nullptr selects the pointer constructor above.
    kvcScopedEnvironment(const std::string& name, const std::string& value) : kvcScopedEnvironment(name, &value) {}
    ~kvcScopedEnvironment()
    {
        if (hadValue_)
            kvnPlatform::kvSetEnvironmentVariable(name_, oldValue_);
        else
            kvnPlatform::kvUnsetEnvironmentVariable(name_);
    }
    // A copy would restore the variable a second time, possibly over a later change.
    kvcScopedEnvironment(const kvcScopedEnvironment&) = delete;
    kvcScopedEnvironment& operator=(const kvcScopedEnvironment&) = delete;

private:
    std::string name_;
    std::string oldValue_;
    // Tells a variable that was unset from one that was set to an empty value.
    bool hadValue_ = false;
};

} }
