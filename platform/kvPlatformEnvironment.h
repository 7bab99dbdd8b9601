// Environment variables of the process.
#pragma once

#include <string>

namespace KV { namespace kvnPlatform {

// False when the variable is not set (an empty value is set).
bool kvGetEnvironmentVariable(const std::string& name, std::string& value);
bool kvGetEnvironmentVariable(const std::wstring& name, std::wstring& value);

bool kvSetEnvironmentVariable(const std::string& name, const std::string& value);
bool kvUnsetEnvironmentVariable(const std::string& name);

} }
