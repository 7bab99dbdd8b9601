// Native file names and the lexical full-path resolution.
#include "platform/kvPlatformPath.h"

#include "platform/kvPlatformError.h"

#include <cerrno>
#include <climits>
#include <vector>

#include <unistd.h>

namespace KV { namespace kvnPlatform {

namespace {

bool isSeparator(wchar_t character) { return character == L'/' || character == L'\\'; }

}

std::string kvNativeText(const std::wstring& text)
{
    std::string nativeText;
    nativeText.reserve(text.size());
    for (wchar_t character : text) {
        if (character < 0 || character > 0xFF)
            nativeText += '?';
        else
            nativeText += static_cast<char>(static_cast<unsigned char>(character));
    }
    return nativeText;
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

std::wstring kvWideFromNative(const std::string& nativeName)
{
    std::wstring path;
    path.reserve(nativeName.size());
    for (char character : nativeName)
        path += static_cast<wchar_t>(static_cast<unsigned char>(character));
    return path;
}

bool kvIsAbsolutePath(const std::wstring& path)
{
    return !path.empty() && isSeparator(path[0]);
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
        combined += L'/';
    }
    combined += path;

    std::vector<std::wstring> components;
    std::size_t position = 0;
    while (position < combined.size()) {
        while (position < combined.size() && isSeparator(combined[position]))
            ++position;
        std::size_t end = position;
        while (end < combined.size() && !isSeparator(combined[end]))
            ++end;
        if (end > position) {
            std::wstring component = combined.substr(position, end - position);
            if (component == L"..") {
                if (!components.empty())
                    components.pop_back();
            } else if (component != L".") {
                components.push_back(std::move(component));
            }
        }
        position = end;
    }

    const bool trailingSeparator = isSeparator(path.back());
    std::wstring result;
    std::size_t lastStart = std::wstring::npos;
    for (const std::wstring& component : components) {
        result += L'/';
        lastStart = result.size();
        result += component;
    }
    if (components.empty() || trailingSeparator) {
        result += L'/';
        lastStart = std::wstring::npos;
    }
    if (result.size() > kvMaxFullPathLength) {
        kvSetLastError(ENAMETOOLONG);
        return false;
    }
    fullPath = result;
    fileNamePos = lastStart;
    return true;
}

} }
