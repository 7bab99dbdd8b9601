// Debugger output: text for an attached debugger, never on standard output.
#pragma once

#include <functional>
#include <string>

namespace KV { namespace kvnPlatform {

// True while a tracer is attached (TracerPid in /proc/self/status is not 0).
bool kvIsDebuggerAttached();

// Where debugger output goes; the default writes to standard error while a debugger is attached.
using kvDebugOutputSink = std::function<void(const std::string& text)>;

// Replaces the sink (an empty one restores the default) and returns the previous one.
kvDebugOutputSink kvSetDebugOutputSink(kvDebugOutputSink sink);

void kvWriteDebugOutput(const std::string& text);
// Wide text is narrowed byte for byte.
void kvWriteDebugOutput(const std::wstring& text);

} }
