// Reader of the scenario's XML parameter file.
#include "packager/kvParameterFile.h"

#include "Base/kvStringConversion.h"
#include "Base/kvStringTools.h"
#include "Base/kvXmlGuard.h"
#include "System/kvFile.h"
#include "packager/kvExportConfiguration.h"
#include "platform/kvPlatformError.h"

#include <cstdio>
#include <utility>
#include <tinyxml.h>

namespace KV {

namespace {

// Loads the XML document, picks the configuration that answers the request, and turns the file
// elements under resources into items. Resources are resolved against the chosen record as they
// are met, so the configurations element has to come before them in the document. An empty
// platform or target is filled from the first fitting token, and later comparisons use that value.
// Items gather in a local list and reach the caller only when the whole walk has succeeded.
const char* const kvRootName = "varnis";

// Why the parameter file could not be read whole; empty when it did not open.
std::string kvReadFailure()
{
    // A device or a named pipe reads as an empty or endless file, neither of which is a document.
    if (kvnPlatform::kvIsErrorCondition(kvnPlatform::kvLastError(), kvnPlatform::kvErrorCondition::notRegularFile))
        return "Not a regular file.";
    return std::string();
}

bool kvIsElementNamed(const TiXmlElement& element, const char* name)
{
    return kvEqualsNoCase(element.ValueStr(), name);
}

void kvPrintUnrecognized(const std::string& token)
{
    std::printf("ERROR : unrecognize string: %s, not a plateform, nor a target.", token.c_str());
}

void kvPrintNoConfiguration()
{
    std::printf("ERROR : Cannot find a configuration that maches your request.");
}

// Reads one configuration element of configurations into the record; true when it is the requested one.
bool kvReadConfiguration(const TiXmlElement& element, kvcExportConfiguration& configuration, std::string& platform,
                         std::string& target)
{
    // Without a name both lists stay empty, so the element cannot be chosen.
    if (const char* name = element.Attribute("name")) {
        configuration.name_ = name;
        for (const std::string& token : kvSplitConfigurationName(configuration.name_)) {
            if (kvIsNameInList(token, kvPlatformNames)) {
                configuration.platforms_.push_back(token);
                // With nothing requested, "windows|Hearth" sets platform to "windows" and target
                // to "Hearth" and so matches itself. A value filled here is kept for the following
                // elements, even when this one is not chosen.
                if (platform.empty())
                    platform = token;
            } else if (kvIsNameInList(token, kvTargetNames)) {
                configuration.targets_.push_back(token);
                if (target.empty())
                    target = token;
            } else {
                // An unknown token is reported but does not rule the element out; the remaining
                // tokens still decide.
                kvPrintUnrecognized(token);
            }
        }
    }
    if (const char* encryption = element.Attribute("encryption"))
        configuration.encryption_ = encryption;
    if (const char* compress = element.Attribute("compress"))
        configuration.compress_ = compress;
    // Both parts are needed: an element naming only a platform has no targets and is never chosen.
    if (configuration.containsTarget(target) && configuration.containsPlatform(platform))
        return true;
    // The same record serves the next element. Left filled, "windows|Hearth" followed by
    // "android|handheld" would together satisfy a request for windows and handheld. The emptied
    // name also tells the caller that nothing was chosen.
    configuration.reset();
    return false;
}

// True when a per-file configuration element applies to the chosen configuration and request.
bool kvFileConfigurationMatches(const std::string& name, const kvcExportConfiguration& configuration,
                                const std::string& platform, const std::string& target)
{
    // The exact name of the chosen configuration settles it without looking at tokens.
    if (kvEqualsNoCase(name, configuration.name_))
        return true;
    bool platformNamed = false;
    bool platformMatches = false;
    bool targetMatches = false;
    for (const std::string& token : kvSplitConfigurationName(name)) {
        if (kvIsNameInList(token, kvPlatformNames)) {
            platformNamed = true;
            if (kvEqualsNoCase(token, platform))
                platformMatches = true;
        } else if (kvIsNameInList(token, kvTargetNames)) {
            if (kvEqualsNoCase(token, target))
                targetMatches = true;
        } else {
            kvPrintUnrecognized(token);
        }
    }
    // A target is required, while a platform counts only if one is named. For windows and Hearth,
    // "Hearth" and "Hearth|windows" apply, but "android|Hearth" does not.
    return targetMatches && (!platformNamed || platformMatches);
}

kvcFileItem kvReadFileElement(const TiXmlElement& fileElement, const kvcExportConfiguration& configuration,
                              const std::string& platform, const std::string& target)
{
    kvcFileItem item;
    if (const char* variable = fileElement.Attribute("variable"))
        item.variable_ = variable;
    if (const char* absolutePath = fileElement.Attribute("absolutePath")) {
        item.path_ = kvToWide(absolutePath);
        item.isRelative_ = false;
    }
    // Read after absolutePath, so the relative path wins when an element has both.
    if (const char* relativePath = fileElement.Attribute("relativePath")) {
        item.path_ = kvToWide(relativePath);
        item.isRelative_ = true;
    }
    bool anyMatched = false;
    for (const TiXmlElement* child = fileElement.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (!kvIsElementNamed(*child, "configuration"))
            continue;
        const char* name = child->Attribute("name");
        if (!name || !kvFileConfigurationMatches(name, configuration, platform, target))
            continue;
        anyMatched = true;
        const char* encryption = child->Attribute("encryption");
        // An attribute that is absent falls back to the chosen configuration, not to an earlier
        // matching child. The last matching child therefore decides encryption and compression.
        item.encryption_ = encryption ? encryption : configuration.encryption_;
        const char* compress = child->Attribute("compress");
        item.compress_ = compress ? compress : configuration.compress_;
        const char* exclude = child->Attribute("excludeFromBuild");
        // The flag is only ever cleared, so one matching child that excludes the file is enough,
        // whatever later ones say.
        if (exclude && kvEqualsNoCase(exclude, "true"))
            item.include_ = false;
    }
    // With no applicable child the file takes the settings of the configuration as a whole and
    // stays included.
    if (!anyMatched) {
        item.encryption_ = configuration.encryption_;
        item.compress_ = configuration.compress_;
    }
    return item;
}

void kvReadResources(const TiXmlElement& resources, const kvcExportConfiguration& configuration,
                     const std::string& platform, const std::string& target, std::vector<kvcFileItem>& items)
{
    for (const TiXmlElement* files = resources.FirstChildElement(); files; files = files->NextSiblingElement()) {
        // Several files groups are allowed; their items follow one another in document order.
        if (!kvIsElementNamed(*files, "files"))
            continue;
        for (const TiXmlElement* file = files->FirstChildElement(); file; file = file->NextSiblingElement()) {
            if (kvIsElementNamed(*file, "file"))
                items.push_back(kvReadFileElement(*file, configuration, platform, target));
        }
    }
}

} // namespace

bool kvReadParameters(const std::wstring& path, std::string& platform, std::string& target,
                      std::vector<kvcFileItem>& items)
{
    TiXmlDocument document;
    bool loaded = false;
    std::string errorDescription;
    std::string text;
    // Read once, whole: TinyXML parses the very bytes the depth guard counted.
    kvnPlatform::kvSetLastError(0);
    if (kvcFile::loadFile(path, text, true) == 0) {
        const kvXmlParseResult result = kvParseXmlFileText(document, std::move(text));
        loaded = result == kvXmlParseResult::parsed;
        errorDescription = kvXmlErrorDescription(result, document);
    } else {
        errorDescription = kvReadFailure();
    }
    if (!loaded) {
        std::printf("ERROR : Cannot load file : %s... error description: %s \n", kvNarrowFromWide(path).c_str(),
                    errorDescription.c_str());
    }

    const TiXmlElement* root = document.FirstChildElement(kvRootName);
    if (!root) {
        std::printf("ERROR : Cannot fing node : %s", kvRootName);
        return false;
    }
    if (!loaded)
        return false;

    kvcExportConfiguration configuration;
    bool chosen = false;
    std::vector<kvcFileItem> readItems;
    for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (kvIsElementNamed(*child, "configurations")) {
            // Reading a second one into the chosen record would merge two configurations into one.
            if (chosen) {
                std::printf("Warning : A further configurations element is ignored, the configuration %s stays "
                            "chosen.\n",
                            configuration.name_.c_str());
                continue;
            }
            for (const TiXmlElement* element = child->FirstChildElement(); element;
                 element = element->NextSiblingElement()) {
                if (kvIsElementNamed(*element, "configuration") &&
                    kvReadConfiguration(*element, configuration, platform, target))
                    break;
            }
            if (configuration.name_.empty()) {
                kvPrintNoConfiguration();
                return false;
            }
            chosen = true;
        } else if (kvIsElementNamed(*child, "resources")) {
            if (configuration.name_.empty()) {
                kvPrintNoConfiguration();
                return false;
            }
            kvReadResources(*child, configuration, platform, target, readItems);
        }
    }
    items.insert(items.end(), readItems.begin(), readItems.end());
    return true;
}

} // namespace KV
