// Debugger output on Linux: standard error, and only while a tracer is attached.
#include "platform/kvPlatformDebugOutput.h"

#include "platform/kvPlatformPath.h"
#include "platform/kvPlatformSeam.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace KV { namespace kvnPlatform {

namespace {

// Passes debug text to a replaceable sink or, when that is empty, to standard error if a tracer is
// attached. The sink's holder is built on first use, so calls during static initialisation find it
// ready. The tracer is looked up again for each default write, so attaching later takes effect.
kvcSeam<kvDebugOutputSink>& sinkSeam()
{
    static kvcSeam<kvDebugOutputSink> seam;
    return seam;
}

void writeToStandardErrorWhenTraced(const std::string& text)
{
    if (!kvIsDebuggerAttached())
        return;
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}

bool kvIsDebuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // For "TracerPid:\t1234" the number is parsed from index 10, and strtol skips the tab.
        if (line.compare(0, 10, "TracerPid:") == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    }
    // An unreadable status file counts as no tracer.
    return false;
}

kvDebugOutputSink kvSetDebugOutputSink(kvDebugOutputSink sink) { return sinkSeam().replace(std::move(sink)); }

void kvWriteDebugOutput(const std::string& text)
{
    const kvDebugOutputSink sink = sinkSeam().current();
    if (sink)
        sink(text);
    else
        writeToStandardErrorWhenTraced(text);
}

void kvWriteDebugOutput(const std::wstring& text) { kvWriteDebugOutput(kvNativeText(text)); }

} }
