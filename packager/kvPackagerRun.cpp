// The run of the scenario packager.
#include "packager/kvPackagerRun.h"

#include "Base/kvStringConversion.h"
#include "System/kvFile.h"
#include "packager/kvCommandLine.h"
#include "packager/kvParameterFile.h"
#include "packager/kvProtectionLoop.h"
#include "packager/kvScenarioWalk.h"

#include <cstdio>
#include <string>
#include <vector>

namespace KV {

// Carries a run from stage to stage: the request gives the paths, the parameter file gives the
// items, and a walk of the input folder supplies them when it lists none. The per-file loop starts
// only if every stage before it succeeded. A version request ends with 0 before any path is
// touched.
int kvRunPackager(int argc, const char* const* argv)
{
    kvcRunRequest request;
    switch (kvReadCommandLine(argc, argv, request)) {
    case kvCommandLineOutcome::versionRequest:
        return 0;
    case kvCommandLineOutcome::countError:
    case kvCommandLineOutcome::badCommandLine:
        return -1;
    case kvCommandLineOutcome::runRequest:
        break;
    }

    std::wstring parameterFilePath = kvToWide(request.parameterFile);
    kvcFile::getFullPath(parameterFilePath);
    std::wstring inputFolder;
    bool ok = kvcFile::getFolder(parameterFilePath, inputFolder);

    // Without a requested output folder this is the input folder, and the loop, told so by
    // outputGiven, writes nothing.
    std::wstring outputFolder = inputFolder;
    if (request.outputGiven) {
        outputFolder = kvToWide(request.outputFolder);
        kvcFile::getFullPath(outputFolder);
    }
    if (!kvcFile::isFolder(outputFolder) && kvcFile::createFolderTree(outputFolder) != 0)
        ok = false;
    if (!ok)
        return -1;

    std::vector<kvcFileItem> items;
    // Platform and target go in as requested and may come back filled from the file, so the test
    // for empty values further down sees the filled ones.
    if (!kvReadParameters(parameterFilePath, request.platform, request.target, items)) {
        std::printf("ERROR : Error in reading the configuration file.\n");
        return -1;
    }

    // An empty list is not a failure in itself: the folder walk replaces it, provided both
    // platform and target are known by now.
    if (items.empty()) {
        if (request.target.empty() || request.platform.empty()) {
            std::printf("ERROR : Configuration file isn't filled as expected. It's missing informations.\n");
            return -1;
        }
        std::vector<std::wstring> paths;
        ok = kvCollectScenarioFiles(inputFolder, true, paths, request.outputGiven ? outputFolder : std::wstring());
        for (const std::wstring& path : paths) {
            // A walked item keeps the defaults of kvcFileItem: included, and with encryption
            // "none", so it is copied plain.
            kvcFileItem item;
            item.path_ = path;
            item.isRelative_ = true;
            items.push_back(item);
        }
    }

    if (ok && !kvcFile::isFolder(inputFolder)) {
        std::printf("ERROR : Cannot retrieve the input scenario folder, %s doesn't exists.\n",
                    kvNarrowFromWide(inputFolder).c_str());
        return -1;
    }
    if (ok)
        ok = kvProcessScenarioFiles(inputFolder, outputFolder, request.outputGiven, items);
    return ok ? 0 : -1;
}

} // namespace KV
