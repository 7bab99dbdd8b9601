// Error codes to the system's message text, without the trailing line break.
#include "System/kvSystemError.h"

#include "platform/kvPlatformError.h"

namespace KV {

std::string kvSystemErrorText(int errorCode)
{
    std::string text = kvnPlatform::kvErrorMessage(errorCode);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

std::wstring kvSystemErrorTextWide(int errorCode)
{
    const std::string text = kvSystemErrorText(errorCode);
    std::wstring wideText;
    wideText.reserve(text.size());
    for (char character : text)
        wideText += static_cast<wchar_t>(static_cast<unsigned char>(character));
    return wideText;
}

}
