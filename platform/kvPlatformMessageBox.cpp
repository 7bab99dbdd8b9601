// The error box on Linux: "title: text" and a line break in one write on standard error.
#include "platform/kvPlatformMessageBox.h"

#include "platform/kvPlatformPath.h"
#include "platform/kvPlatformSeam.h"

#include <cstdio>

namespace KV { namespace kvnPlatform {

namespace {

kvcSeam<kvErrorBoxFunction>& boxSeam()
{
    static kvcSeam<kvErrorBoxFunction> seam;
    return seam;
}

int writeToStandardError(const std::wstring& text, const std::wstring& title)
{
    // One write, so that lines of other threads never fall inside the box's text.
    const std::string line = kvNativeText(title) + ": " + kvNativeText(text) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size() || std::fflush(stderr) != 0)
        return kvMessageBoxFailed;
    return kvMessageBoxOk;
}

}

kvErrorBoxFunction kvSetErrorBoxFunction(kvErrorBoxFunction box) { return boxSeam().replace(std::move(box)); }

int kvShowErrorBox(const std::string& text, const std::string& title)
{
    return kvShowErrorBox(kvWideFromNative(text), kvWideFromNative(title));
}

int kvShowErrorBox(const std::wstring& text, const std::wstring& title)
{
    const kvErrorBoxFunction box = boxSeam().current();
    return box ? box(text, title) : writeToStandardError(text, title);
}

} }
