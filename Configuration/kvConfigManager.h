// kvcConfigManager: the process-wide registry of configuration sections and of the parsers of
// configuration files by type; loads and saves every section at once, and gives typed access
// to single values by section and entry name.
#pragma once

#include "Configuration/kvSectionList.h"

#include <map>
#include <string>

namespace KV {

class kvcConfigSection;
class kvcParser;

class kvcConfigManager {
public:
    kvcConfigManager() = default;
    virtual ~kvcConfigManager();
    kvcConfigManager(const kvcConfigManager&) = delete;
    kvcConfigManager& operator=(const kvcConfigManager&) = delete;

    virtual kvcConfigSection* getOrCreateSection(const std::string& name);
    // The manager owns the section once it is added; false when its name is taken.
    bool addSection(kvcConfigSection* section);
    // Takes that very section out without destroying it; false when it is not registered.
    bool removeSection(kvcConfigSection* section);
    // By name first, then by alias; exact comparisons.
    kvcConfigSection* findSection(const std::string& name) const;
    int indexOfSection(const std::string& name) const;
    void resetSections();
    const kvcSectionList& sections() const { return sections_; }

    // Space-separated type names, lower-cased, mapped to the process-wide XML parser.
    bool registerConfigTypes(const std::string& types);
    bool unregisterConfigTypes(const std::string& types);
    // The parser registered for the path's extension, or null.
    kvcParser* parserForFile(const std::wstring& path) const;

    // A text that does not parse, or whose root path is missing, changes no section.
    bool loadConfiguration(const std::string& text, const std::string& rootPath);
    bool saveConfiguration(const std::string& rootPath, std::string& out);
    bool loadConfigurationFile(const std::wstring& path, const std::string& rootPath);
    bool saveConfigurationFile(const std::wstring& path, const std::string& rootPath);

private:
    bool buildConfiguration(const std::string& rootPath, std::string& out);

    kvcSectionList sections_;
    std::map<std::string, kvcParser*> parsers_;
};

// The process-wide manager, made by the core start-up.
void kvCreateConfigManager();
void kvDestroyConfigManager();
kvcConfigManager* kvGetConfigManager();

// Typed access by section and entry name; false (null) when either is not found or the entry
// has another type.
void* kvConfigValueAddress(const std::string& sectionName, const std::string& entryName);
bool kvConfigGetBool(const std::string& sectionName, const std::string& entryName, bool& out);
bool kvConfigGetInt(const std::string& sectionName, const std::string& entryName, int& out);
bool kvConfigGetFloat(const std::string& sectionName, const std::string& entryName, float& out);
bool kvConfigGetString(const std::string& sectionName, const std::string& entryName, std::string& out);
bool kvConfigSetBool(const std::string& sectionName, const std::string& entryName, bool value);
bool kvConfigSetInt(const std::string& sectionName, const std::string& entryName, int value);
bool kvConfigSetFloat(const std::string& sectionName, const std::string& entryName, float value);
bool kvConfigSetString(const std::string& sectionName, const std::string& entryName, const char* value);
bool kvConfigSetWideString(const std::string& sectionName, const std::string& entryName, const wchar_t* value);

} // namespace KV
