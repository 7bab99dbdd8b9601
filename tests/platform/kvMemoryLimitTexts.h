// Memory-limit sources that read made-up file texts, for tests of what the limits of a case give.
#pragma once

#include "platform/kvPlatformMemoryLimit.h"

#include <map>
#include <string>

namespace KV { namespace kvnTest {

using kvFileTexts = std::map<std::string, std::string>;

// Sources whose files are the texts given (any other path cannot be read), without any other limit.
inline kvnPlatform::kvMemoryLimitSources kvSourcesOf(const kvFileTexts& files)
{
    kvnPlatform::kvMemoryLimitSources sources;
    sources.readFile = [files](const std::string& path, std::string& text) {
        const auto found = files.find(path);
        if (found == files.end())
            return false;
        text = found->second;
        return true;
    };
    return sources;
}

} }
