// The error message box. There is no window system: the box is one titled text on standard
// error, answered OK at once. Tests replace the box through kvSetErrorBoxFunction.
#pragma once

#include <functional>
#include <string>

namespace KV { namespace kvnPlatform {

// The button identifiers a box answers with; 0 means the box could not be shown.
enum kvMessageBoxButton {
    kvMessageBoxFailed = 0,
    kvMessageBoxOk = 1,
    kvMessageBoxCancel = 2,
    kvMessageBoxAbort = 3,
    kvMessageBoxRetry = 4,
    kvMessageBoxIgnore = 5,
    kvMessageBoxYes = 6,
    kvMessageBoxNo = 7
};

// Shows an error box (error icon, one OK button) and answers with a button identifier.
using kvErrorBoxFunction = std::function<int(const std::wstring& text, const std::wstring& title)>;

// Replaces the box (an empty function restores the default) and returns the previous one.
kvErrorBoxFunction kvSetErrorBoxFunction(kvErrorBoxFunction box);

// Narrow texts widen byte for byte, so the box sees exactly what the caller gave.
int kvShowErrorBox(const std::string& text, const std::string& title);
int kvShowErrorBox(const std::wstring& text, const std::wstring& title);

} }
