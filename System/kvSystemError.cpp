// Error codes to the system's message text, without the trailing line break.
#include "System/kvSystemError.h"

#include "Base/kvStringConversion.h"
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
    return kvWideFromNarrow(kvSystemErrorText(errorCode));
}

}
