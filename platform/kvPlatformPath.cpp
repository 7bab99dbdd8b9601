// Native file names and the lexical full-path resolution.
#include "platform/kvPlatformPath.h"

#include "platform/kvPlatformError.h"

#include <cerrno>
#include <climits>
#include <vector>

#include <unistd.h>

namespace KV { namespace kvnPlatform {

// Converts between wide text and native bytes, and works out full paths from the text alone. One
// wide character stands for one byte in both directions, so lengths stay equal and the values 0 to
// 255 survive a round trip. The path conversion builds on the text conversion and then turns
// backslashes into slashes. The full path is made by putting the current folder before a relative
// path, splitting at separators, dropping "." and "..", and joining what is left.
std::string kvNativeText(const wchar_t* text, std::size_t count)
{
    std::string nativeText(count, '\0');
    for (std::size_t index = 0; index < count; ++index) {
        const wchar_t character = text[index];
        nativeText[index] = character < 0 || character > 0xFF ? '?' : static_cast<char>(character);
    }
    return nativeText;
}

std::string kvNativeText(const std::wstring& text)
{
    return kvNativeText(text.data(), text.size());
}

std::string kvNativePath(const std::wstring& path)
{
    std::string nativeName = kvNativeText(path);
    for (char& character : nativeName) {
        if (character == '\\')
            character = '/';
    }
    return nativeName;
}

std::wstring kvWideFromNative(const char* bytes, std::size_t count)
{
    std::wstring text(count, L'\0');
    // Going through unsigned char keeps byte 0xE9 at 233. Where char is signed it would otherwise
    // turn negative and come back from kvNativeText as '?'.
    for (std::size_t index = 0; index < count; ++index)
        text[index] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[index]));
    return text;
}

std::wstring kvWideFromNative(const std::string& nativeName)
{
    return kvWideFromNative(nativeName.data(), nativeName.size());
}

bool kvIsAbsolutePath(const std::wstring& path)
{
    return !path.empty() && kvIsPathSeparator(path[0]);
}

bool kvCurrentFolder(std::wstring& folder)
{
    std::vector<char> buffer(PATH_MAX + 1);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) {
        kvCaptureErrno();
        return false;
    }
    folder = kvWideFromNative(buffer.data());
    return true;
}

bool kvFullPath(const std::wstring& path, std::wstring& fullPath, std::size_t& fileNamePos)
{
    if (path.empty()) {
        kvSetLastError(EINVAL);
        return false;
    }
    std::wstring combined;
    if (!kvIsAbsolutePath(path)) {
        if (!kvCurrentFolder(combined))
            return false;
        // Under the root folder this doubles the slash, which does no harm because the split below
        // skips runs of separators.
        combined += L'/';
    }
    combined += path;

    std::vector<std::wstring> components;
    std::size_t position = 0;
    while (position < combined.size()) {
        while (position < combined.size() && kvIsPathSeparator(combined[position]))
            ++position;
        std::size_t end = position;
        while (end < combined.size() && !kvIsPathSeparator(combined[end]))
            ++end;
        if (end > position) {
            std::wstring component = combined.substr(position, end - position);
            if (component == L"..") {
                // A ".." with nothing left to remove is dropped, so "/../a" gives "/a".
                if (!components.empty())
                    components.pop_back();
            } else if (component != L".") {
                components.push_back(std::move(component));
            }
        }
        position = end;
    }

    const bool trailingSeparator = kvIsPathSeparator(path.back());
    std::wstring result;
    std::size_t lastStart = std::wstring::npos;
    // For "/a/./b//../c" the components are "a" and "c"; the result is "/a/c" with lastStart 3,
    // the position of "c".
    for (const std::wstring& component : components) {
        result += L'/';
        lastStart = result.size();
        result += component;
    }
    if (components.empty() || trailingSeparator) {
        result += L'/';
        lastStart = std::wstring::npos;
    }
    // Both outputs are written only after this check, so a failure leaves them as they were.
    if (result.size() > kvMaxFullPathLength) {
        kvSetLastError(ENAMETOOLONG);
        return false;
    }
    fullPath = result;
    fileNamePos = lastStart;
    return true;
}

} }
