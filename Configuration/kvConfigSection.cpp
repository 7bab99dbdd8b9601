// kvcConfigSection: values through the binder, children in order, single-section files and
// files of several records.
#include "Configuration/kvConfigSection.h"

#include "Base/kvFormat.h"
#include "Base/kvStringTools.h"
#include "Configuration/kvConfigData.h"
#include "Configuration/kvConfigManager.h"
#include "include/kvParser.h"

namespace KV {

namespace {

// The parser registered for the file's extension, or null.
kvcParser* registeredParserFor(const std::wstring& path)
{
    // Without a manager no parser is found, so loadFromFile, saveToFile and openFile all return
    // false.
    kvcConfigManager* manager = kvGetConfigManager();
    return manager != nullptr ? manager->parserForFile(path) : nullptr;
}

} // namespace

// Null becomes an empty string, since a std::string cannot be made from a null pointer. An empty
// child type means a fixed set of named children; a non-empty one means a list of records of that
// name.
kvcConfigSection::kvcConfigSection(const char* name, const char* childTypeName)
    : name_(name != nullptr ? name : "")
    , childTypeName_(childTypeName != nullptr ? childTypeName : "")
{
}

kvcConfigSection::~kvcConfigSection() = default;

void kvcConfigSection::attachBinder()
{
    if (binder_ == nullptr)
        return;
    // Binding comes before the defaults, which would otherwise go to the section a shared binder
    // served last.
    binder_->bindEntries(*this);
    binder_->resetToDefaults();
}

kvcConfigSection* kvcConfigSection::findChild(const char* name) const
{
    // Children of a typed list all bear the same name, so a name cannot pick one out.
    if (!childTypeName_.empty())
        return nullptr;
    const std::string wanted = name != nullptr ? name : "";
    for (kvcConfigSection* child : children_)
        if (child->name() == wanted)
            return child;
    return nullptr;
}

bool kvcConfigSection::addChild(kvcConfigSection* child)
{
    if (child == nullptr)
        return false;
    // With the child type "ITEM" two children named "ITEM" are both taken and one named "OTHER" is
    // refused; without a child type each name may occur once.
    if (!childTypeName_.empty()) {
        if (child->name() != childTypeName_)
            return false;
    } else if (findChild(child->name().c_str()) != nullptr) {
        return false;
    }
    children_.append(child);
    return true;
}

bool kvcConfigSection::hasAlias(const std::string& name) const
{
    for (const std::string& alias : aliases_)
        if (alias == name)
            return true;
    return false;
}

void kvcConfigSection::addAlias(const std::string& name)
{
    aliases_.push_back(name);
}

kvcConfigSection* kvcConfigSection::clone() const
{
    // Only the two names are carried over, not binder, aliases or children. The copy bears this
    // section's own name, so loadChildren accepts it only if that equals the child type; other
    // lists need an override.
    return new kvcConfigSection(name_.c_str(), childTypeName_.c_str());
}

void kvcConfigSection::copyBinding(const kvcConfigSection& source)
{
    binder_ = source.binder_;
    loaded_ = source.loaded_;
}

bool kvcConfigSection::load(kvcXMLParser& parser)
{
    // Set before reading, so the flag says that a load was begun, not that it succeeded.
    loaded_ = true;
    if (binder_ != nullptr) {
        binder_->bindEntries(*this);
        if (!binder_->readEntries(parser))
            return false;
    }
    // Entries are read at the section's own node, children one level below it. leaveToParent
    // restores the level so that the caller can go on to the next sibling; after a failure the
    // parser stays below, and callers stop using it.
    parser.enterSelected();
    if (!loadChildren(parser))
        return false;
    parser.leaveToParent();
    return true;
}

bool kvcConfigSection::loadChildren(kvcXMLParser& parser)
{
    if (!childTypeName_.empty()) {
        while (parser.selectNextChild(childTypeName_)) {
            kvcConfigSection* child = clone();
            if (!addChild(child)) {
                delete child;
                return false;
            }
            // The parent's reset and beforeLoad ran before this child existed, so it gets its own
            // here, ahead of its values.
            child->reset();
            child->beforeLoad();
            if (!child->load(parser))
                return false;
        }
        return true;
    }
    for (kvcConfigSection* child : children_) {
        if (parser.selectChild(child->name()))
            if (!child->load(parser))
                return false;
    }
    return true;
}

bool kvcConfigSection::save(kvcXMLParser& parser)
{
    if (binder_ != nullptr) {
        binder_->bindEntries(*this);
        if (!binder_->writeEntries(parser))
            return false;
    }
    parser.enterSelected();
    if (!saveChildren(parser))
        return false;
    parser.leaveToParent();
    return true;
}

bool kvcConfigSection::saveChildren(kvcXMLParser& parser)
{
    for (kvcConfigSection* child : children_) {
        parser.addElement(child->name());
        if (!child->save(parser))
            return false;
    }
    return true;
}

void kvcConfigSection::reset()
{
    // Records of a typed list exist only because a load made them, so they are dropped; named
    // children are part of the structure and are reset instead.
    if (!childTypeName_.empty())
        children_.clear();
    for (kvcConfigSection* child : children_)
        child->reset();
    attachBinder();
}

void kvcConfigSection::beforeLoad()
{
    loaded_ = false;
    if (!childTypeName_.empty())
        children_.clear();
    for (kvcConfigSection* child : children_)
        child->beforeLoad();
}

void kvcConfigSection::afterLoad()
{
    for (kvcConfigSection* child : children_)
        child->afterLoad();
}

void kvcConfigSection::beforeSave()
{
    for (kvcConfigSection* child : children_)
        child->beforeSave();
}

void kvcConfigSection::afterSave()
{
    for (kvcConfigSection* child : children_)
        child->afterSave();
}

bool kvcConfigSection::loadFromFile(const std::wstring& path)
{
    kvcParser* fileParser = registeredParserFor(path);
    if (fileParser == nullptr)
        return false;
    std::string text;
    if (!fileParser->loadFile(path, text, name_))
        return false;
    kvcXMLParser parser;
    // A text that did not parse is not parsed a second time.
    if (!parser.selectNodeByPath(text, name_) && (parser.isEmpty() || !parser.selectNodeByPath(text, "")))
        return false;
    if (!parser.findDescendant(name_))
        return false;
    // Values are touched only now, after the text has been parsed and the section found in it, so
    // an unreadable file changes nothing.
    reset();
    beforeLoad();
    if (!load(parser))
        return false;
    afterLoad();
    return true;
}

bool kvcConfigSection::saveToFile(const std::wstring& path)
{
    kvcParser* fileParser = registeredParserFor(path);
    if (fileParser == nullptr)
        return false;
    beforeSave();
    kvcXMLParser parser;
    parser.newXmlDocument(name_);
    // Root and section element share one name: "VIDEO" is written as VIDEO inside VIDEO, which is
    // the shape openFile reads, taking the root by path and the records as its children.
    parser.addElement(name_);
    if (!save(parser))
        return false;
    afterSave();
    std::string text;
    if (!parser.printDocument(text))
        return false;
    return fileParser->saveFile(path, text, name_);
}

bool kvcConfigSection::openFile(const std::wstring& path)
{
    kvcParser* fileParser = registeredParserFor(path);
    if (fileParser == nullptr)
        return false;
    std::string text;
    if (!fileParser->loadFile(path, text, name_))
        return false;
    // Kept in a member because loadNext continues from its position; a file still open from before
    // is given up.
    openFileParser_.reset(new kvcXMLParser());
    if (!openFileParser_->selectNodeByPath(text, name_)) {
        openFileParser_.reset();
        return false;
    }
    return loadNext();
}

bool kvcConfigSection::loadNext()
{
    if (!openFileParser_)
        return false;
    // Each record overwrites the values of the one before. With three records openFile loads the
    // first, two calls of loadNext return true, and the next returns false and closes the file.
    if (openFileParser_->selectNextChild(name_)) {
        reset();
        beforeLoad();
        if (load(*openFileParser_)) {
            afterLoad();
            return true;
        }
    }
    openFileParser_.reset();
    return false;
}

bool kvcConfigSection::printHeader(kvConfigPrintFunction print, std::FILE* stream)
{
    if (name_.empty() || print == nullptr)
        return false;
    print(stream, "[%s]\n", name_.c_str());
    return true;
}

bool kvcConfigSection::print(std::FILE* stream)
{
    return printHeader(kvFprintf, stream);
}

bool kvcConfigSection::setValuesFromText(const std::string& text)
{
    // Without a binder no value can be taken, which counts as refused.
    if (binder_ == nullptr)
        return true;
    binder_->bindEntries(*this);
    bool refused = false;
    std::string rest = text;
    std::string name;
    std::string value;
    // "WIDTH;800;HEIGHT;600" gives WIDTH and 800 in the first round and HEIGHT and 600 in the
    // second, where rest becomes empty. A refused pair does not stop the ones after it.
    do {
        kvSplitFirst(rest, name, &rest, ';', false);
        kvSplitFirst(rest, value, &rest, ';', false);
        if (!binder_->setFromText(name, value, 0))
            refused = true;
    } while (!rest.empty());
    return refused;
}

} // namespace KV
