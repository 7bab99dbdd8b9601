// Scenario folder walk: the files under the input scenario folder, by path relative to it.
#include "packager/kvScenarioWalk.h"

#include "System/kvDirectoryParser.h"
#include "System/kvFile.h"
#include "platform/kvPlatformFileTree.h"

namespace KV {

bool kvCollectScenarioFiles(const std::wstring& folder, bool recursive, std::vector<std::wstring>& paths)
{
    return kvCollectScenarioFilesIn(folder, std::wstring(), recursive, paths);
}

bool kvCollectScenarioFilesIn(const std::wstring& folder, const std::wstring& prefix, bool recursive,
                              std::vector<std::wstring>& paths)
{
    kvcDirectoryParser parser;
    parser.open(folder.c_str(), "*");
    std::wstring name;
    int kind = 0;
    while (parser.next(name, false, &kind)) {
        std::wstring relativePath = prefix;
        kvcFile::joinPath(relativePath, name);
        if (kind == kvcDirectoryParser::kindFile) {
            paths.push_back(relativePath);
            continue;
        }
        if (kind == kvcDirectoryParser::kindFolder && recursive) {
            std::wstring subfolder = folder;
            kvcFile::joinPath(subfolder, name);
            // A link may lead back into an enclosing folder and make the walk endless.
            if (kvnPlatform::kvIsLink(subfolder))
                continue;
            if (!kvCollectScenarioFilesIn(subfolder, relativePath, recursive, paths)) {
                paths.clear();
                return false;
            }
            continue;
        }
        paths.clear();
        return false;
    }
    return true;
}

} // namespace KV
