// Critical errors, the error message box and the file dialogs. With no window system the box is
// written on standard error and answered OK at once (platform/kvPlatformMessageBox.h, where tests
// replace it), and the open and save dialogs answer as cancelled.
#pragma once

#include <stdexcept>
#include <string>

namespace KV {

// The core's answers; they differ from the platform's button identifiers.
enum kvMessageBoxAnswer {
    kvMessageBoxAnswerNone = 0, // the box failed, or an unknown button came back
    kvMessageBoxAnswerOk = 1,
    kvMessageBoxAnswerCancel = 2,
    kvMessageBoxAnswerYes = 3,
    kvMessageBoxAnswerNo = 4,
    kvMessageBoxAnswerAbort = 5,
    kvMessageBoxAnswerRetry = 6,
    kvMessageBoxAnswerIgnore = 7
};

// Dialog mode 2 disables the boxes: each becomes a warning line in the log. Read without a lock.
constexpr int kvDialogModeDisabled = 2;
int kvGetDialogMode();
void kvSetDialogMode(int mode);

// What a fatal critical error throws, once its box has been answered; what() is the message
// (a wide message narrowed byte for byte).
class kvcCriticalErrorException : public std::runtime_error {
public:
    explicit kvcCriticalErrorException(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

// Formats the message, logs it at level critical with the caller's file and line, shows it in an
// error box titled title, then throws kvcCriticalErrorException when fatal is set.
void kvRaiseCriticalError(const char* sourceFile, const char* title, int line, bool fatal, const char* format, ...);
void kvRaiseCriticalError(const wchar_t* sourceFile, const wchar_t* title, int line, bool fatal, const wchar_t* format,
                          ...);

// Shows text in an error box (or logs it when dialogs are disabled, answering ok).
kvMessageBoxAnswer kvShowErrorBox(const char* text, const char* title);
kvMessageBoxAnswer kvShowErrorBox(const wchar_t* text, const wchar_t* title);

// Always false, the chosen path unchanged: there is no one to choose a file.
bool kvShowOpenFileDialog(void* ownerWindow, const wchar_t* filter, const wchar_t* initialFolder, const char* title,
                          const wchar_t* defaultExtension, std::wstring& chosenPath);
bool kvShowSaveFileDialog(void* ownerWindow, const wchar_t* filter, const wchar_t* initialFileName,
                          const wchar_t* initialFolder, const wchar_t* defaultExtension, const char* title,
                          std::wstring& chosenPath);

} // namespace KV
