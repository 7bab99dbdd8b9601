// kvcConfigSection: one named block of configuration, read and written through its binder, with
// owned child sections; loaded and saved as part of a whole configuration or alone in a file.
#pragma once

#include "Configuration/kvSectionList.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace KV {

class kvcConfigBinder;
class kvcXMLParser;

// Prints onto a stream in the manner of kvFprintf.
typedef int (*kvConfigPrintFunction)(std::FILE* stream, const char* format, ...);

class kvcConfigSection {
public:
    explicit kvcConfigSection(const char* name = nullptr, const char* childTypeName = nullptr);
    kvcConfigSection(const kvcConfigSection&) = delete;
    kvcConfigSection& operator=(const kvcConfigSection&) = delete;

    virtual bool loadChildren(kvcXMLParser& parser);
    virtual kvcConfigSection* clone() const;
    virtual bool saveChildren(kvcXMLParser& parser);
    virtual bool loadFromFile(const std::wstring& path);
    virtual bool load(kvcXMLParser& parser);
    virtual bool printHeader(kvConfigPrintFunction print, std::FILE* stream);
    virtual bool print(std::FILE* stream);
    virtual bool saveToFile(const std::wstring& path);
    virtual bool save(kvcXMLParser& parser);
    virtual ~kvcConfigSection();
    // False, and the caller keeps the section, when it is refused.
    virtual bool addChild(kvcConfigSection* child);
    virtual void reset();
    virtual bool openFile(const std::wstring& path);
    virtual bool loadNext();
    virtual void beforeLoad();
    virtual void afterLoad();
    virtual void beforeSave();
    virtual void afterSave();
    // NAME;VALUE;NAME;VALUE...: true when at least one pair was refused.
    virtual bool setValuesFromText(const std::string& text);

    // Binds the binder's entries to this section and gives the fields their defaults.
    void attachBinder();
    kvcConfigSection* findChild(const char* name) const;
    bool hasAlias(const std::string& name) const;
    void addAlias(const std::string& name);

    const std::string& name() const { return name_; }
    const std::string& childTypeName() const { return childTypeName_; }
    const std::vector<std::string>& aliases() const { return aliases_; }
    const kvcSectionList& children() const { return children_; }
    kvcConfigBinder* binder() const { return binder_; }
    void setBinder(kvcConfigBinder* binder) { binder_ = binder; }
    bool isLoaded() const { return loaded_; }
    std::string& commentsText() { return commentsText_; }
    // Copies the binder and the loaded flag of source.
    void copyBinding(const kvcConfigSection& source);

protected:
    std::string name_;
    std::string childTypeName_;
    std::vector<std::string> aliases_;
    kvcSectionList children_;
    kvcConfigBinder* binder_ = nullptr;
    bool loaded_ = false;
    std::unique_ptr<kvcXMLParser> openFileParser_;
    std::string commentsText_;
};

} // namespace KV
