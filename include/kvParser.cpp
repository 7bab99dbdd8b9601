// kvcParser and kvcXMLParser: configuration files read and written whole through the file
// manager, and a TinyXML document walked with a small cursor.
#include "include/kvParser.h"

#include "Base/kvMessageBox.h"
#include "Base/kvStringConversion.h"
#include "Base/kvStringTools.h"
#include "Base/kvValueText.h"
#include "Base/kvXmlGuard.h"
#include "Configuration/kvConfigSection.h"
#include "Log/kvLog.h"
#include "System/kvFile.h"
#include "filemanager/kvFileManager.h"

#include <tinyxml.h>

namespace KV {

namespace {

const char* const criticalErrorTitle = "CRITICAL ERROR VARNIS";

// Not owned: kvSetXmlParser only swaps the pointer, and it stays null until the first call.
kvcXMLParser* theXmlParser = nullptr;

// The non-empty '/'-separated components of a root path, in order.
std::vector<std::string> rootPathComponents(const std::string& rootPath)
{
    std::vector<std::string> components;
    kvSplit(rootPath, '/', components);
    // A closing slash can leave an empty last component; kept, it would stand for an element
    // without a name.
    if (!components.empty() && components.back().empty())
        components.pop_back();
    return components;
}

// Parses outside text into the document; a text that nests too deep is not handed to TinyXML,
// and one that TinyXML reports as broken leaves the document empty.
bool parseDocument(TiXmlDocument& document, const std::string& text)
{
    // Narrow texts are bytes, and the declaration the writer prints names no encoding, which
    // TinyXML's detection would take for UTF-8 and then fail on any byte above 127 it wrote.
    // So bytes are read as they are, unless the text announces UTF-8 with its byte order mark.
    const bool hasUtf8Mark = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const kvXmlParseResult result =
        kvParseXmlText(document, text, hasUtf8Mark ? kvXmlEncoding::detected : kvXmlEncoding::legacy);
    if (result == kvXmlParseResult::tooDeep) {
        KV_LOG(kvLogLevelError, "%s", kvMessageText("ERR_CONFIGXMLTOODEEP"));
        return false;
    }
    if (result == kvXmlParseResult::invalid) {
        KV_LOG(kvLogLevelError, "%s [error:%s] [row:%d] [column:%d]", kvMessageText("ERR_CONFIGXMLNOTVALID"),
               document.ErrorDesc(), document.ErrorRow(), document.ErrorCol());
        document.Clear();
        return false;
    }
    return true;
}

// The line is passed in by the caller, so the report points at the refusing method and not at this
// helper.
void raiseUnsupported(const char* messageId, const std::wstring& path, int line)
{
    kvRaiseCriticalError("kvParser", criticalErrorTitle, line, true, "%s : %S", kvMessageText(messageId),
                         path.c_str());
}

} // namespace

// ---- kvcParser

bool kvcParser::readSection(kvcConfigSection& section, kvcXMLParser& parser)
{
    // The section drives the reading through the cursor of the parser passed in, which need not be
    // this object.
    return section.load(parser);
}

bool kvcParser::writeSection(kvcConfigSection& section, kvcXMLParser& parser)
{
    return section.save(parser);
}

bool kvcParser::loadFile(const std::wstring& path, std::string&, const std::string&)
{
    // Cleared before the error is raised, because raising it throws and nothing after it would
    // run.
    filePath_.clear();
    raiseUnsupported("ERR_PARSEREXTNOTSUPPORTEDFORLOADING", path, __LINE__);
    return false;
}

bool kvcParser::saveFile(const std::wstring& path, const std::string&, const std::string&)
{
    filePath_.clear();
    raiseUnsupported("ERR_PARSEREXTNOTSUPPORTEDFORSAVING", path, __LINE__);
    return false;
}

// ---- kvcXMLParser

kvcXMLParser::kvcXMLParser()
    : document_(new TiXmlDocument())
{
}

kvcXMLParser::~kvcXMLParser()
{
    document_->Clear();
    delete document_;
}

// Only fills text and leaves the document and cursor alone; selectNodeByPath is the step that
// parses. filePath_ is set last, so it names a file only after a successful read.
bool kvcXMLParser::loadFile(const std::wstring& path, std::string& text, const std::string&)
{
    filePath_.clear();
    if (!kvReadFileContents(text, path))
        return false;
    filePath_ = path;
    return true;
}

bool kvcXMLParser::saveFile(const std::wstring& path, const std::string& text, const std::string&)
{
    filePath_.clear();
    if (!kvWriteFileContents(path, text))
        return false;
    filePath_ = path;
    return true;
}

// The four node pointers point into the document, whose Clear deletes its nodes, so they must be
// dropped together with it.
void kvcXMLParser::reset()
{
    document_->Clear();
    rootPathNode_ = nullptr;
    currentNode_ = nullptr;
    selectedNode_ = nullptr;
    iterationNode_ = nullptr;
    rootPath_.clear();
}

// The cursor ends on the innermost element: "A/B" gives B inside A with B as the current node.
// Without any component the document itself is current. Linked nodes belong to the document.
void kvcXMLParser::newXmlDocument(const std::string& rootPath)
{
    reset();
    currentNode_ = document_;
    document_->LinkEndChild(new TiXmlDeclaration("1.0", "", "yes"));
    for (const std::string& component : rootPathComponents(rootPath))
        currentNode_ = currentNode_->LinkEndChild(new TiXmlElement(component));
    rootPathNode_ = currentNode_;
    rootPath_ = rootPath;
}

bool kvcXMLParser::selectNodeByPath(const std::string& text, const std::string& rootPath)
{
    reset();
    if (!parseDocument(*document_, text))
        return false;
    TiXmlNode* node = document_;
    for (const std::string& component : rootPathComponents(rootPath)) {
        // Where several siblings share the name, the last one wins, as in selectChild.
        node = node->LastChild(component);
        // The document stays filled here while the cursor stays null, so isEmpty() is false,
        // unlike after a text that did not parse.
        if (node == nullptr)
            return false;
    }
    currentNode_ = node;
    rootPathNode_ = node;
    rootPath_ = rootPath;
    return true;
}

bool kvcXMLParser::isEmpty() const
{
    return document_->FirstChild() == nullptr;
}

bool kvcXMLParser::printDocument(std::string& out) const
{
    TiXmlPrinter printer;
    document_->Accept(&printer);
    // The printed text holds no zero byte, so this is what formatting it with "%s" gives.
    out.assign(printer.Str());
    return true;
}

bool kvcXMLParser::selectChild(const std::string& name)
{
    iterationNode_ = nullptr;
    selectedNode_ = currentNode_ != nullptr ? currentNode_->LastChild(name) : nullptr;
    return selectedNode_ != nullptr;
}

// Steps through the children of one name: with nothing selected it starts at the first, otherwise
// it goes on from the selected node. Running out clears the selection, so one more call starts
// over. A caller may enter a child and leave it again between two calls, since leaveToParent
// selects that child again.
bool kvcXMLParser::selectNextChild(const std::string& name)
{
    iterationNode_ = nullptr;
    if (selectedNode_ == nullptr)
        selectedNode_ = currentNode_ != nullptr ? currentNode_->FirstChild(name) : nullptr;
    else
        selectedNode_ = selectedNode_->NextSibling(name);
    return selectedNode_ != nullptr;
}

// Depth-first search that checks the direct children of a node before going deeper. On success the
// match is selected and its parent has become the current node: from a, finding x in a/b/x leaves
// b current. On failure each level puts its own node back, so the outermost call restores the
// starting point.
bool kvcXMLParser::findDescendantBelow(TiXmlNode* node, const std::string& name)
{
    currentNode_ = node;
    if (selectChild(name))
        return true;
    for (TiXmlElement* child = node->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
        if (findDescendantBelow(child, name))
            return true;
    currentNode_ = node;
    selectedNode_ = nullptr;
    return false;
}

bool kvcXMLParser::findDescendant(const std::string& name)
{
    if (currentNode_ == nullptr) {
        selectedNode_ = nullptr;
        return false;
    }
    return findDescendantBelow(currentNode_, name);
}

// With nothing selected the current node becomes null; selecting then fails and addElement does
// nothing.
void kvcXMLParser::enterSelected()
{
    currentNode_ = selectedNode_;
    selectedNode_ = nullptr;
    iterationNode_ = nullptr;
}

// The reverse of enterSelected: the node being left becomes the selected one. Nothing stops it at
// the root path node, and leaving the document itself makes the current node null.
void kvcXMLParser::leaveToParent()
{
    iterationNode_ = nullptr;
    selectedNode_ = currentNode_;
    currentNode_ = currentNode_ != nullptr ? currentNode_->Parent() : nullptr;
}

void kvcXMLParser::addElement(const std::string& name)
{
    if (currentNode_ == nullptr)
        return;
    // The new element becomes the selected one, so writeValue calls that follow put their values
    // into it.
    selectedNode_ = currentNode_->LinkEndChild(new TiXmlElement(name));
}

void kvcXMLParser::writeValue(const std::string& name, const std::string& text, int index)
{
    if (selectedNode_ == nullptr)
        return;
    TiXmlElement* element = new TiXmlElement(name);
    // Always one text node, an empty one included: it prints as an opening and a closing tag,
    // and reads back as no text at all.
    element->LinkEndChild(new TiXmlText(text));
    if (index != -1)
        element->SetAttribute("index", index);
    selectedNode_->LinkEndChild(element);
}

namespace {

// Null for an element without children or whose first child is not text. An empty value written by
// writeValue therefore reads back as null, just like a missing one.
const char* textOfFirstChild(const TiXmlNode* node)
{
    const TiXmlNode* first = node->FirstChild();
    if (first == nullptr || first->ToText() == nullptr)
        return nullptr;
    return first->Value();
}

} // namespace

const char* kvcXMLParser::readValue(const std::string& name, int index)
{
    // Reading by name or index ends a running readNextValue iteration, which then begins again at
    // the first element.
    iterationNode_ = nullptr;
    if (selectedNode_ == nullptr)
        return nullptr;
    if (index == -1) {
        const TiXmlNode* child = selectedNode_->LastChild(name);
        return child != nullptr ? textOfFirstChild(child) : nullptr;
    }
    for (const TiXmlNode* child = selectedNode_->FirstChild(name); child != nullptr;
         child = child->NextSibling(name)) {
        const TiXmlElement* element = child->ToElement();
        if (element == nullptr)
            return nullptr;
        const char* attribute = element->Attribute("index");
        if (attribute == nullptr)
            continue;
        // Only the leading number counts; an attribute without one stays at -1 and matches no index.
        int number = -1;
        kvParseInt(attribute, number);
        if (number == index)
            return textOfFirstChild(element);
    }
    return nullptr;
}

// Keeps its place in iterationNode_, apart from the selection. Null is returned at the end of the
// list and also for an element without text; after the end the next call starts over. Changing the
// selection through selectChild, enterSelected or leaveToParent resets the place.
const char* kvcXMLParser::readNextValue(const std::string& name)
{
    if (selectedNode_ == nullptr)
        return nullptr;
    iterationNode_ = iterationNode_ == nullptr ? selectedNode_->FirstChild(name) : iterationNode_->NextSibling(name);
    return iterationNode_ != nullptr ? textOfFirstChild(iterationNode_) : nullptr;
}

void kvcXMLParser::acceptVisitor(TiXmlVisitor* visitor)
{
    if (visitor != nullptr)
        document_->Accept(visitor);
}

// Replaces this parser's document, even when reading fails, because reset comes first. The text
// returned is the parsed document printed again, so its layout may differ from the file. The
// cursor stays null afterwards.
bool kvcXMLParser::loadFileAsText(const std::string& path, std::string& out)
{
    reset();
    std::string text;
    if (kvcFile::loadFile(kvWideFromNarrow(path), text, true) != 0)
        return false;
    if (!parseDocument(*document_, text))
        return false;
    return printDocument(out);
}

bool kvcXMLParser::saveTextAsFile(const std::string& path, const std::string& text)
{
    // A local document, so no parser's document or cursor is disturbed; a text that does not parse
    // returns before the file is touched.
    TiXmlDocument document;
    if (!parseDocument(document, text))
        return false;
    return document.SaveFile(path);
}

kvcXMLParser* kvGetXmlParser()
{
    return theXmlParser;
}

kvcXMLParser* kvSetXmlParser(kvcXMLParser* parser)
{
    kvcXMLParser* previous = theXmlParser;
    theXmlParser = parser;
    return previous;
}

} // namespace KV
