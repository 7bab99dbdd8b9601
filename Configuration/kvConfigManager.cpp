// kvcConfigManager: registered sections, parsers by configuration type, whole-configuration
// loads and saves, and typed access to single values.
#include "Configuration/kvConfigManager.h"

#include "Base/kvStringConversion.h"
#include "Base/kvStringTools.h"
#include "Configuration/kvConfigData.h"
#include "Configuration/kvConfigSection.h"
#include "System/kvFile.h"
#include "include/kvParser.h"

#include <new>
#include <vector>

namespace KV {

namespace {

// Keeps one list of configuration sections and a map from lower-cased file extension to parser,
// and moves whole configurations between files, text and those sections. A file load picks its
// parser by extension, gets the text from it and hands that to loadConfiguration, which resets the
// sections before it reads them. A save runs the other way: the text is built from the sections
// first and reaches the parser last. The free accessors at the end go from section name to section
// to binder, and answer false or null while the manager pointer held here is null.
kvcConfigManager* theConfigManager = nullptr;

// The lower-cased, non-empty, space-separated names of a types text.
std::vector<std::string> typeNames(const std::string& types)
{
    // Copied because kvToLower changes its argument in place.
    std::string lowerTypes = types;
    kvToLower(lowerTypes);
    std::vector<std::string> names;
    kvSplit(lowerTypes, ' ', names);
    if (!names.empty() && names.back().empty())
        names.pop_back();
    return names;
}

} // namespace

kvcConfigManager::~kvcConfigManager()
{
    sections_.clear();
    // The map holds bare pointers to the process-wide XML parser, so clearing it destroys no
    // parser.
    parsers_.clear();
}

kvcConfigSection* kvcConfigManager::findSection(const std::string& name) const
{
    // Two passes make a real name win over an alias whatever the order: if the first section has
    // the alias "VIDEO" and the second is named "VIDEO", the second is returned.
    for (kvcConfigSection* section : sections_)
        if (section->name() == name)
            return section;
    for (kvcConfigSection* section : sections_)
        if (section->hasAlias(name))
            return section;
    return nullptr;
}

int kvcConfigManager::indexOfSection(const std::string& name) const
{
    return sections_.indexOf(findSection(name));
}

kvcConfigSection* kvcConfigManager::getOrCreateSection(const std::string& name)
{
    if (kvcConfigSection* section = findSection(name))
        return section;
    // Reached only when the name is neither a section's name nor an alias of one. The empty child
    // type makes this a section whose children are told apart by name.
    kvcConfigSection* section = new (std::nothrow) kvcConfigSection(name.c_str(), "");
    if (section != nullptr)
        sections_.append(section);
    return section;
}

bool kvcConfigManager::addSection(kvcConfigSection* section)
{
    // The lookup covers aliases too, so a section named like another one's alias is refused. On
    // false the caller still owns the section.
    if (section == nullptr || findSection(section->name()) != nullptr)
        return false;
    sections_.append(section);
    return true;
}

bool kvcConfigManager::removeSection(kvcConfigSection* section)
{
    if (sections_.indexOf(section) == -1)
        return false;
    sections_.remove(section);
    return true;
}

void kvcConfigManager::resetSections()
{
    for (kvcConfigSection* section : sections_)
        section->reset();
}

bool kvcConfigManager::registerConfigTypes(const std::string& types)
{
    for (const std::string& name : typeNames(types))
        parsers_[name] = kvGetXmlParser();
    return true;
}

bool kvcConfigManager::unregisterConfigTypes(const std::string& types)
{
    for (const std::string& name : typeNames(types))
        parsers_.erase(name);
    return true;
}

kvcParser* kvcConfigManager::parserForFile(const std::wstring& path) const
{
    std::wstring extension;
    if (!kvcFile::getExtension(path, extension))
        return nullptr;
    // The keys were lower-cased when registered, so the extension must be as well, or a file
    // ending in "XML" would miss the type "xml".
    kvToLower(extension);
    const auto found = parsers_.find(kvNarrowFromWide(extension));
    return found != parsers_.end() ? found->second : nullptr;
}

bool kvcConfigManager::loadConfiguration(const std::string& text, const std::string& rootPath)
{
    kvcXMLParser parser;
    if (!parser.selectNodeByPath(text, rootPath))
        return false;
    // Defaults come first, so that an entry missing from the text ends with its default and not
    // with the value of an earlier load.
    for (kvcConfigSection* section : sections_)
        section->reset();
    for (kvcConfigSection* section : sections_)
        section->beforeLoad();
    for (kvcConfigSection* section : sections_) {
        // The section's own name is tried before its aliases, and the first alias that matches
        // ends the search.
        bool found = parser.selectChild(section->name());
        for (auto alias = section->aliases().begin(); !found && alias != section->aliases().end(); ++alias)
            found = parser.selectChild(*alias);
        // A section missing from the text is no error: it stays as reset left it, with its loaded
        // flag false.
        if (!found)
            continue;
        if (!section->load(parser))
            return false;
    }
    // Runs only once every section has been read, so work that needs several loaded values belongs
    // there; kvcPathManager resolves its paths in it.
    for (kvcConfigSection* section : sections_)
        section->afterLoad();
    return true;
}

bool kvcConfigManager::buildConfiguration(const std::string& rootPath, std::string& out)
{
    for (kvcConfigSection* section : sections_)
        section->beforeSave();
    kvcXMLParser parser;
    parser.newXmlDocument(rootPath);
    for (kvcConfigSection* section : sections_) {
        // The element has to exist before save, which writes the entries and then enters it for
        // the children.
        parser.addElement(section->name());
        if (!section->save(parser))
            return false;
    }
    for (kvcConfigSection* section : sections_)
        section->afterSave();
    return parser.printDocument(out);
}

bool kvcConfigManager::saveConfiguration(const std::string& rootPath, std::string& out)
{
    // Built aside, so out keeps its old content when a section fails to save.
    std::string text;
    if (!buildConfiguration(rootPath, text))
        return false;
    out.swap(text);
    return true;
}

bool kvcConfigManager::loadConfigurationFile(const std::wstring& path, const std::string& rootPath)
{
    kvcParser* parser = parserForFile(path);
    if (parser == nullptr)
        return false;
    std::string text;
    if (!parser->loadFile(path, text, rootPath))
        return false;
    return loadConfiguration(text, rootPath);
}

bool kvcConfigManager::saveConfigurationFile(const std::wstring& path, const std::string& rootPath)
{
    kvcParser* parser = parserForFile(path);
    if (parser == nullptr)
        return false;
    // The whole text is ready before saveFile is called, so a failing section leaves the file
    // untouched.
    std::string text;
    if (!buildConfiguration(rootPath, text))
        return false;
    return parser->saveFile(path, text, rootPath);
}

void kvCreateConfigManager()
{
    if (theConfigManager == nullptr)
        theConfigManager = new (std::nothrow) kvcConfigManager();
}

void kvDestroyConfigManager()
{
    delete theConfigManager;
    theConfigManager = nullptr;
}

kvcConfigManager* kvGetConfigManager()
{
    return theConfigManager;
}

namespace {

// The binder of the named section, bound to that section now, so an accessor never writes
// through fields of a section that is gone.
kvcConfigBinder* boundBinderOf(const std::string& sectionName)
{
    kvcConfigManager* manager = kvGetConfigManager();
    kvcConfigSection* section = manager != nullptr ? manager->findSection(sectionName) : nullptr;
    if (section == nullptr || section->binder() == nullptr)
        return nullptr;
    // Sections can share one binder through copyBinding, and the last one bound would otherwise
    // receive the reads and writes meant for this one.
    section->binder()->bindEntries(*section);
    return section->binder();
}

} // namespace

void* kvConfigValueAddress(const std::string& sectionName, const std::string& entryName)
{
    kvcConfigBinder* binder = boundBinderOf(sectionName);
    return binder != nullptr ? binder->getEntryStorage(entryName) : nullptr;
}

bool kvConfigGetBool(const std::string& sectionName, const std::string& entryName, bool& out)
{
    kvcConfigBinder* binder = boundBinderOf(sectionName);
    // The test stops at a null binder, so out keeps the caller's value when the section or its
    // binder is missing.
    return binder != nullptr && binder->getBool(entryName, out);
}

bool kvConfigGetInt(const std::string& sectionName, const std::string& entryName, int& out)
{
    kvcConfigBinder* binder = boundBinderOf(sectionName);
    return binder != nullptr && binder->getInt(entryName, out);
}

bool kvConfigGetFloat(const std::string& sectionName, const std::string& entryName, float& out)
{
    kvcConfigBinder* binder = boundBinderOf(sectionName);
    return binder != nullptr && binder->getFloat(entryName, out);
}

bool kvConfigGetString(const std::string& sectionName, const std::string& entryName, std::string& out)
{
    kvcConfigBinder* binder = boundBinderOf(sectionName);
    return binder != nullptr && binder->getString(entryName, out);
}

bool kvConfigSetBool(const std::string& sectionName, const std::string& entryName, bool value)
{
    kvcConfigBinder* binder = boundBinderOf(sectionName);
    return binder != nullptr && binder->setBool(entryName, value);
}

bool kvConfigSetInt(const std::string& sectionName, const std::string& entryName, int value)
{
    kvcConfigBinder* binder = boundBinderOf(sectionName);
    return binder != nullptr && binder->setInt(entryName, value);
}

bool kvConfigSetFloat(const std::string& sectionName, const std::string& entryName, float value)
{
    kvcConfigBinder* binder = boundBinderOf(sectionName);
    return binder != nullptr && binder->setFloat(entryName, value);
}

bool kvConfigSetString(const std::string& sectionName, const std::string& entryName, const char* value)
{
    kvcConfigBinder* binder = boundBinderOf(sectionName);
    return binder != nullptr && binder->setString(entryName, value);
}

bool kvConfigSetWideString(const std::string& sectionName, const std::string& entryName, const wchar_t* value)
{
    kvcConfigBinder* binder = boundBinderOf(sectionName);
    return binder != nullptr && binder->setWideString(entryName, value);
}

} // namespace KV
