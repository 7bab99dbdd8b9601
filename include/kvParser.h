// The parser classes of the configuration services: kvcParser, the base that reads and writes
// whole configuration files, and kvcXMLParser, which holds one XML document and a cursor over it
// through which sections and binders read and write their values.
#pragma once

#include <string>

class TiXmlDocument;
class TiXmlNode;
class TiXmlVisitor;

namespace KV {

class kvcConfigSection;
class kvcXMLParser;

class kvcParser {
public:
    kvcParser() = default;
    virtual ~kvcParser() = default;
    kvcParser(const kvcParser&) = delete;
    kvcParser& operator=(const kvcParser&) = delete;

    // The section's load or save with the given parser.
    virtual bool readSection(kvcConfigSection& section, kvcXMLParser& parser);
    virtual bool writeSection(kvcConfigSection& section, kvcXMLParser& parser);
    // The base refuses both with a fatal critical error: logged, shown, then thrown as
    // kvcCriticalErrorException (Base/kvMessageBox.h).
    virtual bool loadFile(const std::wstring& path, std::string& text, const std::string& name);
    virtual bool saveFile(const std::wstring& path, const std::string& text, const std::string& name);

    // The file of the last successful loadFile or saveFile; empty after a failed one.
    const std::wstring& filePath() const { return filePath_; }

protected:
    std::wstring filePath_;
};

class kvcXMLParser : public kvcParser {
public:
    kvcXMLParser();
    ~kvcXMLParser() override;

    // Whole files through the file manager: packaged files are read plain.
    bool loadFile(const std::wstring& path, std::string& text, const std::string& name) override;
    bool saveFile(const std::wstring& path, const std::string& text, const std::string& name) override;

    void reset();
    // A new document holding the declaration and one nested element per root path component.
    void newXmlDocument(const std::string& rootPath);
    // Parses text and walks the root path. False, with an empty document, when the text is not
    // well-formed XML (or nests too deep); false when a component is missing.
    bool selectNodeByPath(const std::string& text, const std::string& rootPath);
    bool printDocument(std::string& out) const;

    bool selectChild(const std::string& name);
    bool selectNextChild(const std::string& name);
    bool findDescendant(const std::string& name);
    void enterSelected();
    void leaveToParent();
    void addElement(const std::string& name);
    void writeValue(const std::string& name, const std::string& text, int index);
    // The text of a value under the selected node (index -1: the last element of that name;
    // else the first whose "index" attribute reads as index), or null. Valid until the document
    // changes.
    const char* readValue(const std::string& name, int index);
    const char* readNextValue(const std::string& name);
    void acceptVisitor(TiXmlVisitor* visitor);
    // TinyXML's own file reading and writing on narrow paths, bypassing the file manager.
    bool loadFileAsText(const std::string& path, std::string& out);
    static bool saveTextAsFile(const std::string& path, const std::string& text);

    // True when the document holds no node, as after a text that did not parse.
    bool isEmpty() const;
    const std::string& rootPath() const { return rootPath_; }
    TiXmlNode* rootPathNode() const { return rootPathNode_; }
    TiXmlNode* currentNode() const { return currentNode_; }
    TiXmlNode* selectedNode() const { return selectedNode_; }

private:
    bool findDescendantBelow(TiXmlNode* node, const std::string& name);

    std::string rootPath_;
    TiXmlDocument* document_;
    TiXmlNode* rootPathNode_ = nullptr;
    TiXmlNode* currentNode_ = nullptr;
    TiXmlNode* selectedNode_ = nullptr;
    TiXmlNode* iterationNode_ = nullptr;
};

// The process-wide parser that configuration types are registered to; set by the core start-up.
kvcXMLParser* kvGetXmlParser();
// Returns the previous one; the caller keeps ownership of both.
kvcXMLParser* kvSetXmlParser(kvcXMLParser* parser);

} // namespace KV
