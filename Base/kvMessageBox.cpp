// Critical errors and the error box over the platform's box; the dialog mode.
#include "Base/kvMessageBox.h"

#include <atomic>
#include <cstdarg>

#include "Base/kvFormat.h"
#include "Base/kvStringConversion.h"
#include "Log/kvLog.h"
#include "Log/kvLogManager.h"
#include "platform/kvPlatformMessageBox.h"

namespace KV {

namespace {

// Formats a critical error, logs it, shows it in an error box and, when it is fatal, throws it as
// an exception. The raise functions end in kvShowErrorBox, which can also be called directly and
// whose narrow and wide forms follow the same steps. There the shared dialogMode decides whether
// the platform is asked or a warning goes to the log. The mode is read afresh for each box, so a
// change counts from the next box on. The file dialogs use none of this and just report a cancel.
std::atomic<int> dialogMode {0};

// Both kvShowErrorBox forms map the platform's button here, so an identifier without a case comes
// out as kvMessageBoxAnswerNone, not as a raw number.
kvMessageBoxAnswer answerOfButton(int button)
{
    switch (button) {
    case kvnPlatform::kvMessageBoxOk:
        return kvMessageBoxAnswerOk;
    case kvnPlatform::kvMessageBoxCancel:
        return kvMessageBoxAnswerCancel;
    case kvnPlatform::kvMessageBoxYes:
        return kvMessageBoxAnswerYes;
    case kvnPlatform::kvMessageBoxNo:
        return kvMessageBoxAnswerNo;
    case kvnPlatform::kvMessageBoxAbort:
        return kvMessageBoxAnswerAbort;
    case kvnPlatform::kvMessageBoxRetry:
        return kvMessageBoxAnswerRetry;
    case kvnPlatform::kvMessageBoxIgnore:
        return kvMessageBoxAnswerIgnore;
    default:
        return kvMessageBoxAnswerNone;
    }
}

bool dialogsDisabled()
{
    // Only the value 2 disables the boxes; 0, 1 or a negative mode lets them through. Relaxed
    // order is enough because no other data is published through the mode.
    return dialogMode.load(std::memory_order_relaxed) == kvDialogModeDisabled;
}

} // namespace

int kvGetDialogMode()
{
    return dialogMode.load(std::memory_order_relaxed);
}

void kvSetDialogMode(int mode)
{
    dialogMode.store(mode, std::memory_order_relaxed);
}

void kvRaiseCriticalError(const char* sourceFile, const char* title, int line, bool fatal, const char* format, ...)
{
    std::string message;
    va_list arguments;
    va_start(arguments, format);
    // A null format gives an empty message; the box call and a fatal throw still follow.
    kvVFormatString(message, format != nullptr ? format : "", arguments);
    va_end(arguments);

    // The message is finished text now: it goes on as an argument, never as a format.
    if (KV_LOG_ENABLED(kvLogLevelCritical))
        kvLogNarrow(kvGetLogManager(), 0u, kvLogLevelCritical, line, sourceFile, "%s", message.c_str());
    // The log call comes first, so it is done before the box is answered. With dialogs disabled
    // this call only logs a warning and returns, and a fatal error still throws.
    kvShowErrorBox(message.c_str(), title);
    if (fatal)
        throw kvcCriticalErrorException(message);
}

void kvRaiseCriticalError(const wchar_t* sourceFile, const wchar_t* title, int line, bool fatal, const wchar_t* format,
                          ...)
{
    std::wstring message;
    va_list arguments;
    va_start(arguments, format);
    kvVFormatString(message, format != nullptr ? format : L"", arguments);
    va_end(arguments);

    if (KV_LOG_ENABLED(kvLogLevelCritical))
        kvGetLogManager()->log(0u, kvLogLevelCritical, line, sourceFile != nullptr ? sourceFile : L"", L"%s",
                               message.c_str());
    kvShowErrorBox(message.c_str(), title);
    // The exception's base class carries narrow text only, so the wide message is converted for
    // what().
    if (fatal)
        throw kvcCriticalErrorException(kvNarrowFromWide(message));
}

kvMessageBoxAnswer kvShowErrorBox(const char* text, const char* title)
{
    const char* const shownText = text != nullptr ? text : "";
    const char* const shownTitle = title != nullptr ? title : "";
    if (dialogsDisabled()) {
        KV_LOG(kvLogLevelWarning, "%s [title:%s] [text:%s]", kvMessageText("WARN_DIALOGDISABLED"), shownTitle,
               shownText);
        // The caller gets OK here although nobody was asked.
        return kvMessageBoxAnswerOk;
    }
    return answerOfButton(kvnPlatform::kvShowErrorBox(std::string(shownText), std::string(shownTitle)));
}

kvMessageBoxAnswer kvShowErrorBox(const wchar_t* text, const wchar_t* title)
{
    const wchar_t* const shownText = text != nullptr ? text : L"";
    const wchar_t* const shownTitle = title != nullptr ? title : L"";
    if (dialogsDisabled()) {
        // In a wide format "%S" takes the narrow message text.
        KV_LOG_WIDE(kvLogLevelWarning, L"%S [title:%s] [text:%s]", kvMessageText("WARN_DIALOGDISABLED"), shownTitle,
                    shownText);
        return kvMessageBoxAnswerOk;
    }
    return answerOfButton(kvnPlatform::kvShowErrorBox(std::wstring(shownText), std::wstring(shownTitle)));
}

bool kvShowOpenFileDialog(void*, const wchar_t*, const wchar_t*, const char*, const wchar_t*, std::wstring&)
{
    return false;
}

bool kvShowSaveFileDialog(void*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, const char*,
                          std::wstring&)
{
    return false;
}

} // namespace KV
