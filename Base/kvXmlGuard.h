// The guard that every parse of XML from outside goes through: TinyXML parses nested elements
// recursively, so a document nested deeply enough would overflow the stack. The guard follows
// TinyXML's own reading of the text without recursion and counts the levels its parse would reach;
// only a text within the bound is handed to TinyXML, and then those very bytes.
#pragma once

#include <cstddef>
#include <string>

class TiXmlDocument;

namespace KV {

// The deepest element nesting accepted; far beyond any real parameter, message or configuration file.
constexpr std::size_t kvXmlDepthBound = 256;

// How TinyXML is told to read the text: its encoding detected (a byte order mark, else the
// declaration), or legacy bytes.
enum class kvXmlEncoding { detected, legacy };

// The deepest element nesting that TinyXML's parse of the text reaches, counted as TinyXML reads
// names, white space, quoted values, entities, declarations, comments, CDATA and unknown nodes
// (in the same locale, on the calling thread). Where the count cannot be sure it counts high, never
// below the depth of the tree TinyXML builds; it stops at kvXmlDepthBound + 1.
std::size_t kvGetXmlDepth(const std::string& text, kvXmlEncoding encoding);

enum class kvXmlParseResult { parsed, tooDeep, invalid };

// Parses text into the document when its depth is within kvXmlDepthBound (a deeper text leaves the
// document untouched). TinyXML parses the text it was handed, followed by zero bytes enough that no
// UTF-8 lead byte steps past them.
kvXmlParseResult kvParseXmlText(TiXmlDocument& document, std::string text, kvXmlEncoding encoding);

// The same for a whole file's bytes, read as TinyXML's own file loading reads them: up to the first
// zero byte, every CR LF and lone CR made LF, the encoding detected.
kvXmlParseResult kvParseXmlFileText(TiXmlDocument& document, std::string text);

// The description of a failed parse: the guard's own for a text too deep, else TinyXML's; empty
// after a parse that worked.
std::string kvXmlErrorDescription(kvXmlParseResult result, const TiXmlDocument& document);

} // namespace KV
