// The message pool's tables, lookups and file loading.
#include "Base/kvStringPool.h"

#include <string_view>
#include <utility>

#include <tinyxml.h>

#include "Base/kvStringConversion.h"
#include "Base/kvValueText.h"
#include "Base/kvXmlGuard.h"
#include "Log/kvLog.h"
#include "System/kvFile.h"

namespace KV {

namespace {

// Keeps message texts in one label table per language and answers a lookup from the current table,
// then the default one, then with the id itself. Loading passes a file through the depth check and
// the line-break step into TinyXML, then feeds its elements through the same add and select
// methods that callers use. The current and default pointers point into the language map, so a
// language has to be added before it can be selected. The class has no way to remove a language,
// which keeps those pointers good.
const char kvPoolElementName[] = "messagepool";
const char kvLanguageElementName[] = "language";
const char kvLabelElementName[] = "label";

// errorDescription stays empty when the file cannot be read.
bool kvLoadXmlDocument(const std::wstring& path, TiXmlDocument& document, std::string& errorDescription)
{
    std::string text;
    if (kvcFile::loadFile(path, text, true) != 0)
        return false;
    const kvXmlParseResult result = kvParseXmlFileText(document, std::move(text));
    errorDescription = kvXmlErrorDescription(result, document);
    return result == kvXmlParseResult::parsed;
}

// True when the attribute is present and reads as the word "true".
bool kvIsTrueAttribute(const TiXmlElement& element, const char* name)
{
    const char* const text = element.Attribute(name);
    bool value = false;
    // Blanks around the word are accepted but case counts: " true " passes, "True" does not.
    return text != nullptr && kvParseBool(text, value) == 0 && value;
}

} // namespace

bool kvcStringPool::addLanguage(const std::string& language)
{
    // emplace leaves an existing table and its labels as they are.
    return languages_.emplace(language, kvcLabelTable()).second;
}

bool kvcStringPool::selectLanguage(const std::string& language, kvcLabelTable*& table, std::string& name)
{
    const auto found = languages_.find(language);
    if (found == languages_.end())
        return false;
    // The address of a map value survives later insertions, so it can be kept while more languages
    // are added.
    table = &found->second;
    name = language;
    return true;
}

bool kvcStringPool::setCurrentLanguage(const std::string& language)
{
    return selectLanguage(language, currentLanguage_, currentLanguageName_);
}

bool kvcStringPool::setDefaultLanguage(const std::string& language)
{
    return selectLanguage(language, defaultLanguage_, defaultLanguageName_);
}

bool kvcStringPool::addLabel(const std::string& language, const std::string& id, const std::string& text)
{
    const auto found = languages_.find(language);
    // The first text of an id wins, so loading a second file adds ids but does not change known
    // ones.
    return found != languages_.end() && found->second.emplace(id, text).second;
}

bool kvcStringPool::setLabel(const std::string& id, const std::string& text, bool replace)
{
    if (currentLanguage_ == nullptr)
        return false;
    // One lookup serves both cases: when the id exists, emplace hands back its entry for the
    // assignment below.
    const auto inserted = currentLanguage_->emplace(id, text);
    if (inserted.second)
        return true;
    if (!replace)
        return false;
    inserted.first->second = text;
    return true;
}

const char* kvcStringPool::getMessageText(const char* id) const
{
    // Must come before the key is built, because a string_view cannot be made from null.
    if (id == nullptr)
        return id;
    const std::string_view key(id);
    if (currentLanguage_ != nullptr) {
        const auto found = currentLanguage_->find(key);
        // An empty text still counts as found, so the default language is not asked.
        if (found != currentLanguage_->end())
            return found->second.c_str();
    }
    if (defaultLanguage_ != nullptr) {
        const auto found = defaultLanguage_->find(key);
        if (found != defaultLanguage_->end())
            return found->second.c_str();
    }
    // This is the caller's own pointer, so here the result lives only as long as the id passed in.
    return id;
}

std::wstring kvcStringPool::getMessageTextWide(const char* id) const
{
    const char* const text = getMessageText(id);
    return kvWideFromNarrow(text != nullptr ? text : "");
}

bool kvcStringPool::hasLanguage(const std::string& language) const
{
    return languages_.find(language) != languages_.end();
}

int kvcStringPool::getLanguageCount() const
{
    return static_cast<int>(languages_.size());
}

int kvcStringPool::loadFromFile(const std::wstring& path)
{
    TiXmlDocument document;
    std::string errorDescription;
    // Both failure returns come before the first change to the pool. For an unreadable file the
    // logged description is empty.
    if (!kvLoadXmlDocument(path, document, errorDescription)) {
        KV_LOG(kvLogLevelInfo, "Cannot initialize message pool from file %s : error %s returned",
               kvNarrowFromWide(path).c_str(), errorDescription.c_str());
        return -1;
    }
    const TiXmlElement* const pool = document.FirstChildElement(kvPoolElementName);
    if (pool == nullptr) {
        KV_LOG(kvLogLevelError, "Language file %s doesn't contain language information, or format is invalid",
               kvNarrowFromWide(path).c_str());
        return -1;
    }
    for (const TiXmlElement* language = pool->FirstChildElement(kvLanguageElementName); language != nullptr;
         language = language->NextSiblingElement(kvLanguageElementName)) {
        const char* const name = language->Attribute("value");
        if (name == nullptr) {
            KV_LOG(kvLogLevelWarning, "message Pool %s : invalid language node with no value",
                   kvNarrowFromWide(path).c_str());
            continue;
        }
        // A language named twice keeps its table and gathers the labels of both elements.
        addLanguage(name);
        // Selecting works only after addLanguage above. When several elements carry the mark, the
        // last one wins; with none, the earlier selection stays.
        if (kvIsTrueAttribute(*language, "default"))
            setDefaultLanguage(name);
        if (kvIsTrueAttribute(*language, "current"))
            setCurrentLanguage(name);
        for (const TiXmlElement* label = language->FirstChildElement(kvLabelElementName); label != nullptr;
             label = label->NextSiblingElement(kvLabelElementName)) {
            const char* const id = label->Attribute("id");
            const char* const text = label->Attribute("value");
            // A label lacking either attribute is skipped without a log entry.
            if (id != nullptr && text != nullptr)
                addLabel(name, id, text);
        }
    }
    return 0;
}

bool loadXmlDocumentFromPath(const std::wstring& path, TiXmlDocument& document)
{
    std::string errorDescription;
    return kvLoadXmlDocument(path, document, errorDescription);
}

kvcStringPool* kvSetMessagePool(kvcStringPool* pool)
{
    // The previous pool is returned so that the caller can put it back later.
    kvcStringPool* const previous = kvnLog::theMessagePool;
    kvnLog::theMessagePool = pool;
    return previous;
}

} // namespace KV
