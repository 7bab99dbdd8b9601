// The file-name filter list and the substring test the packager runs on every file it would encrypt.
#include "filemanager/kvFileNameFilterList.h"

#include "Base/kvStringTools.h"

namespace KV {

namespace {

const wchar_t* const fileNameFilterTable[] = {
    L".dll",
    L".svn",
    L".exe",
    L".classifier",
    L".obj",
    L".bin",
    L".tdir",
    L".DS_Store",
    L"haarcascade_frontalface_alt2.xml",
    L"haarcascade_righteye_2splits.xml",
    L"haarcascade_lefteye_2splits.xml",
    L".log",
    L".db",
    L".wmv",
    L".avi",
    L".mpeg",
    L".mpg",
    L".mov",
    L".mp4",
    L".wav",
    L".ogg",
    L".asf",
};

// Built before main, like every other static table of the core.
const std::vector<std::wstring>& builtAtStartUp = kvGetFileNameFilterList();

} // namespace

const std::vector<std::wstring>& kvGetFileNameFilterList()
{
    static const std::vector<std::wstring> fileNameFilterList(std::begin(fileNameFilterTable),
                                                              std::end(fileNameFilterTable));
    return fileNameFilterList;
}

bool kvPathContainsListed(const std::wstring& path, bool caseSensitive)
{
    std::wstring pathCopy = path;
    for (const std::wstring& entry : kvGetFileNameFilterList()) {
        std::wstring entryCopy = entry;
        if (!caseSensitive) {
            kvToUpper(entryCopy);
            kvToUpper(pathCopy);
        }
        if (pathCopy.find(entryCopy) != std::wstring::npos)
            return true;
    }
    return false;
}

bool kvIsFilteredPath(const std::wstring& path, bool caseSensitive)
{
    return kvPathContainsListed(path, caseSensitive);
}

} // namespace KV
