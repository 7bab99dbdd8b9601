// The message pool: texts of message ids (ERR_..., WARN_..., INF_...) in several languages,
// with a current and a default language, loaded from an XML file.
#pragma once

#include <functional>
#include <map>
#include <string>

class TiXmlDocument;

namespace KV {

class kvcStringPool {
public:
    kvcStringPool() = default;
    kvcStringPool(const kvcStringPool&) = delete;
    kvcStringPool& operator=(const kvcStringPool&) = delete;

    // False when the language exists (it stays as it is).
    bool addLanguage(const std::string& language);
    // False, nothing changed, when the language does not exist.
    bool setCurrentLanguage(const std::string& language);
    bool setDefaultLanguage(const std::string& language);
    // False when the language does not exist or already has the id (the first text stays).
    bool addLabel(const std::string& language, const std::string& id, const std::string& text);
    // In the current language; false when there is none, or the id exists and replace is clear.
    bool setLabel(const std::string& id, const std::string& text, bool replace);

    // The current language's text, else the default language's, else the id passed in. The text
    // stays valid until the pool changes or goes.
    const char* getMessageText(const char* id) const;
    std::wstring getMessageTextWide(const char* id) const;

    bool hasLanguage(const std::string& language) const;
    int getLanguageCount() const;

    // Merges a pool file into this pool: 0, or -1 (logged) when the file cannot be read, is not
    // XML or holds no messagepool element; the pool is unchanged then.
    int loadFromFile(const std::wstring& path);

private:
    // Looked up by the caller's text without making a string of it.
    typedef std::map<std::string, std::string, std::less<>> kvcLabelTable;

    // Points table at the language's labels and keeps its name; false, both unchanged, when it has none.
    bool selectLanguage(const std::string& language, kvcLabelTable*& table, std::string& name);

    std::map<std::string, kvcLabelTable> languages_;    // a node map: the tables never move
    kvcLabelTable* currentLanguage_ = nullptr;
    kvcLabelTable* defaultLanguage_ = nullptr;
    std::string currentLanguageName_;
    std::string defaultLanguageName_;
};

// Reads the whole file and parses it as XML (after the depth guard); true when both worked.
bool loadXmlDocumentFromPath(const std::wstring& path, TiXmlDocument& document);

// Sets the process-wide pool (null for none) and returns the previous one; for the core start-up
// and shut-down and for tests. The pool is not owned.
kvcStringPool* kvSetMessagePool(kvcStringPool* pool);

} // namespace KV
