// The guard that every parse of XML from outside goes through before TinyXML sees the text: TinyXML
// parses nested elements recursively, so a document nested deeply enough would overflow the stack.
#pragma once

#include <cstddef>
#include <string>

namespace KV {

// The deepest element nesting accepted; far beyond any real parameter, message or configuration file.
constexpr std::size_t kvXmlDepthBound = 256;

// True when no element of the text lies deeper than kvXmlDepthBound levels. The count errs on the
// high side only: comments, CDATA sections, processing instructions, declarations and quoted attribute
// values are passed over, every other "<name" opens a level, "</" and "/>" close one.
bool kvIsXmlDepthWithinBound(const std::string& text);

} // namespace KV
