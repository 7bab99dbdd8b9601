// Scenario folder walk: the files under the input scenario folder, by path relative to it.
#include "packager/kvScenarioWalk.h"

#include "Base/kvStringConversion.h"
#include "System/kvDirectoryParser.h"
#include "System/kvFile.h"
#include "System/kvSystemError.h"
#include "platform/kvPlatformError.h"
#include "platform/kvPlatformFileTree.h"

#include <cstdio>

namespace KV {

namespace {

// The folder to leave out, under any spelling or through a link.
bool kvIsSkippedFolder(const std::wstring& folder, const std::wstring& skippedFolder)
{
    if (skippedFolder.empty())
        return false;
    std::wstring fullFolder = folder;
    std::wstring fullSkipped = skippedFolder;
    if (kvcFile::getFullPath(fullFolder) && kvcFile::getFullPath(fullSkipped) &&
        kvcFile::addTrailingSeparator(fullFolder) == kvcFile::addTrailingSeparator(fullSkipped))
        return true;
    return kvnPlatform::kvIsSameEntry(folder, skippedFolder);
}

} // namespace

bool kvCollectScenarioFiles(const std::wstring& folder, bool recursive, std::vector<std::wstring>& paths,
                            const std::wstring& skippedFolder)
{
    return kvCollectScenarioFilesIn(folder, std::wstring(), recursive, paths, skippedFolder);
}

bool kvCollectScenarioFilesIn(const std::wstring& folder, const std::wstring& prefix, bool recursive,
                              std::vector<std::wstring>& paths, const std::wstring& skippedFolder)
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
            if (kvnPlatform::kvIsLink(subfolder) || kvIsSkippedFolder(subfolder, skippedFolder))
                continue;
            if (!kvCollectScenarioFilesIn(subfolder, relativePath, recursive, paths, skippedFolder)) {
                paths.clear();
                return false;
            }
            continue;
        }
        paths.clear();
        return false;
    }
    // A folder that cannot be listed would leave its files out of the copy unnoticed. A missing
    // folder lists nothing; the run checks the input folder itself afterwards.
    if (parser.hasError() &&
        !kvnPlatform::kvIsErrorCondition(parser.errorCode(), kvnPlatform::kvErrorCondition::pathNotFound)) {
        std::printf("ERROR : Cannot list the folder %s: %s.\n", kvNarrowFromWide(folder).c_str(),
                    kvSystemErrorText(parser.errorCode()).c_str());
        paths.clear();
        return false;
    }
    return true;
}

} // namespace KV
