// The system's message text for an error code, for log lines about failed system calls.
#pragma once

#include <string>

namespace KV {

// The text without its trailing line break; empty when the system has none. Never fails or logs.
std::string kvSystemErrorText(int errorCode);
std::wstring kvSystemErrorTextWide(int errorCode);

}
