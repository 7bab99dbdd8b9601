// The nesting guard for XML from outside, and the guarded parse.
#include "Base/kvXmlGuard.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

namespace KV {

namespace {

constexpr std::size_t kvFailed = std::string::npos;

// Zero bytes after the text: a UTF-8 lead byte makes TinyXML step up to three bytes past its last
// byte, and the zero at the end of a string is only one.
constexpr std::size_t kvZeroPadding = 4;

// Bytes in the UTF-8 sequence that a lead byte starts, as TinyXML's table has it.
std::size_t kvUtf8Length(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return 2;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 3;
    if (byte >= 0xF0 && byte <= 0xF4)
        return 4;
    return 1;
}

// Follows TinyXML's parse of a text (TiXmlDocument::Parse and the node parsers it calls) over the
// bytes alone, with the open elements on a list instead of the stack, and records how deep the
// elements nest. Every failure of TinyXML's parse ends it, and only a nonzero byte moves it on, so
// the count ends there too. Bytes are classified with the same ctype calls TinyXML makes.
class kvcXmlDepthCounter {
public:
    // With detecting, the encoding is still open: a byte order mark makes it UTF-8, else the first
    // declaration of the document level decides, taken here as declaredUtf8 says.
    kvcXmlDepthCounter(const std::string& text, bool detecting, bool declaredUtf8)
        : text_(text)
        , detecting_(detecting)
        , declaredUtf8_(declaredUtf8)
        , condensed_(TiXmlBase::IsWhiteSpaceCondensed())
    {
    }

    std::size_t count()
    {
        if (detecting_ && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
            utf8_ = true;
            detecting_ = false;
        }
        std::size_t position = skipWhiteSpace(0);
        while (position != kvFailed && at(position) != 0 && depth_ <= kvXmlDepthBound) {
            if (open_.empty()) {
                // Text at the document level ends the parse.
                if (at(position) != '<')
                    break;
                position = parseNode(position, true);
            } else if (at(position) != '<') {
                position = parseText(position);
            } else if (at(position + 1) == '/') {
                position = closeElement(position);
            } else {
                position = parseNode(position, false);
            }
            // The document level always passes over white space, element content only when condensed.
            if (position != kvFailed && (open_.empty() || condensed_))
                position = skipWhiteSpace(position);
        }
        return depth_;
    }

    bool metDeclaration() const { return metDeclaration_; }

private:
    unsigned char at(std::size_t position) const
    {
        return position < text_.size() ? static_cast<unsigned char>(text_[position]) : 0;
    }

    static bool isWhiteSpace(unsigned char byte) { return std::isspace(byte) != 0 || byte == '\n' || byte == '\r'; }

    // Every byte from 127 up is a letter to TinyXML.
    static bool isAlpha(unsigned char byte) { return byte >= 127 || std::isalpha(byte) != 0; }
    static bool isAlphaNum(unsigned char byte) { return byte >= 127 || std::isalnum(byte) != 0; }

    // TinyXML lowers the signed char value (glibc's tolower takes the negative ones as well).
    int lower(char character) const
    {
        const int value = character;
        if (utf8_)
            return value < 128 ? std::tolower(value) : value;
        return std::tolower(value);
    }

    bool equalAt(std::size_t position, const char* tag, bool ignoreCase = false) const
    {
        for (; *tag != '\0'; ++tag, ++position) {
            const unsigned char byte = at(position);
            if (byte == 0)
                return false;
            if (ignoreCase ? lower(static_cast<char>(byte)) != lower(*tag) : byte != static_cast<unsigned char>(*tag))
                return false;
        }
        return true;
    }

    std::size_t skipWhiteSpace(std::size_t position) const
    {
        while (at(position) != 0) {
            // The UTF-8 byte order mark and the two non-characters EF BF BE and EF BF BF.
            if (utf8_ && at(position) == 0xEF &&
                ((at(position + 1) == 0xBB && at(position + 2) == 0xBF) ||
                 (at(position + 1) == 0xBF && (at(position + 2) == 0xBE || at(position + 2) == 0xBF)))) {
                position += 3;
                continue;
            }
            if (!isWhiteSpace(at(position)))
                break;
            ++position;
        }
        return position;
    }

    // One past a name: a letter or '_', then letters, digits, '_', '-', '.' and ':'.
    std::size_t readName(std::size_t position) const
    {
        unsigned char byte = at(position);
        if (byte == 0 || !(isAlpha(byte) || byte == '_'))
            return kvFailed;
        while ((byte = at(position)) != 0 &&
               (isAlphaNum(byte) || byte == '_' || byte == '-' || byte == '.' || byte == ':'))
            ++position;
        return position;
    }

    // An entity at '&': a numeric one reaches the first ';' and holds only digits back to its '#' or
    // the last 'x' before the ';' (else TinyXML fails); a named one its length; anything else one byte.
    std::size_t skipEntity(std::size_t position) const
    {
        if (at(position + 1) == '#' && at(position + 2) != 0) {
            const bool hexadecimal = at(position + 2) == 'x';
            if (hexadecimal && at(position + 3) == 0)
                return kvFailed;
            std::size_t end = position + (hexadecimal ? 3 : 2);
            while (at(end) != 0 && at(end) != ';')
                ++end;
            if (at(end) == 0)
                return kvFailed;
            const unsigned char stop = hexadecimal ? 'x' : '#';
            for (std::size_t digit = end - 1; at(digit) != stop; --digit) {
                const unsigned char byte = at(digit);
                const bool isDigit = (byte >= '0' && byte <= '9') ||
                                     (hexadecimal && ((byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F')));
                if (!isDigit)
                    return kvFailed;
            }
            return end + 1;
        }
        for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
            if (equalAt(position, entity))
                return position + std::strlen(entity);
        }
        return position + 1;
    }

    // One character of text: a whole UTF-8 sequence in UTF-8 (which may step over a zero byte), an
    // entity, or one byte.
    std::size_t skipCharacter(std::size_t position) const
    {
        const unsigned char byte = at(position);
        const std::size_t length = utf8_ ? kvUtf8Length(byte) : 1;
        if (length == 1)
            return byte == '&' ? skipEntity(position) : position + 1;
        return position + length;
    }

    // Text up to endTag, then past it; failed when the text ends first or right after it. Trimmed
    // text (when TinyXML condenses white space) steps over white space one byte at a time.
    std::size_t readText(std::size_t position, const char* endTag, bool trimWhiteSpace) const
    {
        const bool trim = trimWhiteSpace && condensed_;
        if (trim)
            position = skipWhiteSpace(position);
        while (position != kvFailed && at(position) != 0 && !equalAt(position, endTag)) {
            if (trim && isWhiteSpace(at(position)))
                ++position;
            else
                position = skipCharacter(position);
        }
        if (position == kvFailed || at(position) == 0)
            return kvFailed;
        position += std::strlen(endTag);
        return at(position) != 0 ? position : kvFailed;
    }

    // One attribute: name, '=', then a value in quotes or, without them, up to white space, '/' or '>'.
    std::size_t parseAttribute(std::size_t position) const
    {
        position = skipWhiteSpace(position);
        if (at(position) == 0)
            return kvFailed;
        position = readName(position);
        if (position == kvFailed || at(position) == 0)
            return kvFailed;
        position = skipWhiteSpace(position);
        if (at(position) != '=')
            return kvFailed;
        position = skipWhiteSpace(position + 1);
        const unsigned char quote = at(position);
        if (quote == '\'')
            return readText(position + 1, "'", false);
        if (quote == '"')
            return readText(position + 1, "\"", false);
        for (unsigned char byte; (byte = at(position)) != 0 && !isWhiteSpace(byte) && byte != '/' && byte != '>';
             ++position) {
            if (byte == '\'' || byte == '"')
                return kvFailed;
        }
        return position;
    }

    std::size_t parseDeclaration(std::size_t position) const
    {
        position += 5;
        while (at(position) != 0) {
            if (at(position) == '>')
                return position + 1;
            position = skipWhiteSpace(position);
            if (at(position) == 0)
                return kvFailed;
            if (equalAt(position, "version", true) || equalAt(position, "encoding", true) ||
                equalAt(position, "standalone", true)) {
                position = parseAttribute(position);
                if (position == kvFailed)
                    return kvFailed;
            } else {
                while (at(position) != 0 && at(position) != '>' && !isWhiteSpace(at(position)))
                    ++position;
            }
        }
        return kvFailed;
    }

    // The element whose '<' stands at position: its start tag, then, unless it closes itself, its
    // name goes on the list of open elements.
    std::size_t parseElement(std::size_t position)
    {
        depth_ = std::max(depth_, open_.size() + 1);
        position = skipWhiteSpace(position + 1);
        const std::size_t nameStart = position;
        position = readName(position);
        if (position == kvFailed || at(position) == 0)
            return kvFailed;
        const std::size_t nameLength = position - nameStart;
        for (;;) {
            position = skipWhiteSpace(position);
            const unsigned char byte = at(position);
            if (byte == 0)
                return kvFailed;
            if (byte == '/')
                return at(position + 1) == '>' ? position + 2 : kvFailed;
            if (byte == '>') {
                open_.emplace_back(nameStart, nameLength);
                return position + 1;
            }
            // A repeated attribute ends TinyXML's parse; reading on only counts higher.
            position = parseAttribute(position);
            if (position == kvFailed || at(position) == 0)
                return kvFailed;
        }
    }

    // The node at '<', told apart in TinyXML's order.
    std::size_t parseNode(std::size_t position, bool documentLevel)
    {
        if (equalAt(position, "<?xml", true)) {
            if (documentLevel && detecting_) {
                metDeclaration_ = true;
                const std::size_t end = parseDeclaration(position);
                utf8_ = declaredUtf8_;
                detecting_ = false;
                return end;
            }
            return parseDeclaration(position);
        }
        if (equalAt(position, "<!--")) {
            position += 4;
            while (at(position) != 0 && !equalAt(position, "-->"))
                ++position;
            return at(position) != 0 ? position + 3 : position;
        }
        if (equalAt(position, "<![CDATA[")) {
            position += 9;
            while (at(position) != 0 && !equalAt(position, "]]>"))
                ++position;
            return readText(position, "]]>", false);
        }
        const unsigned char next = at(position + 1);
        if (isAlpha(next) || next == '_')
            return parseElement(position);
        // Anything else is an unknown node up to the first '>'.
        ++position;
        while (at(position) != 0 && at(position) != '>')
            ++position;
        return at(position) != 0 ? position + 1 : position;
    }

    // Text in an element, up to the '<' it ends at.
    std::size_t parseText(std::size_t position) const
    {
        position = readText(position, "<", true);
        return position != kvFailed ? position - 1 : kvFailed;
    }

    // The end tag at "</": it must name the innermost open element.
    std::size_t closeElement(std::size_t position)
    {
        const std::pair<std::size_t, std::size_t> name = open_.back();
        if (text_.compare(position + 2, name.second, text_, name.first, name.second) != 0)
            return kvFailed;
        position = skipWhiteSpace(position + 2 + name.second);
        if (at(position) != '>')
            return kvFailed;
        open_.pop_back();
        return position + 1;
    }

    const std::string& text_;
    bool detecting_;
    const bool declaredUtf8_;
    const bool condensed_;
    bool utf8_ = false;
    bool metDeclaration_ = false;
    std::size_t depth_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> open_; // start and length of each open element's name
};

kvXmlParseResult kvParseGuarded(TiXmlDocument& document, std::string& text, kvXmlEncoding encoding)
{
    if (kvGetXmlDepth(text, encoding) > kvXmlDepthBound)
        return kvXmlParseResult::tooDeep;
    text.append(kvZeroPadding, '\0');
    document.Parse(text.c_str(), nullptr,
                   encoding == kvXmlEncoding::detected ? TIXML_DEFAULT_ENCODING : TIXML_ENCODING_LEGACY);
    return document.Error() ? kvXmlParseResult::invalid : kvXmlParseResult::parsed;
}

} // namespace

std::size_t kvGetXmlDepth(const std::string& text, kvXmlEncoding encoding)
{
    const bool detecting = encoding == kvXmlEncoding::detected;
    kvcXmlDepthCounter asLegacy(text, detecting, false);
    const std::size_t depth = asLegacy.count();
    if (!asLegacy.metDeclaration() || depth > kvXmlDepthBound)
        return depth;
    // The encoding a declaration names is read the way TinyXML reads it only here: count both and
    // take the deeper.
    return std::max(depth, kvcXmlDepthCounter(text, true, true).count());
}

kvXmlParseResult kvParseXmlText(TiXmlDocument& document, std::string text, kvXmlEncoding encoding)
{
    return kvParseGuarded(document, text, encoding);
}

kvXmlParseResult kvParseXmlFileText(TiXmlDocument& document, std::string text)
{
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    std::size_t write = 0;
    for (std::size_t read = 0; read < text.size(); ++read) {
        if (text[read] == '\r') {
            text[write++] = '\n';
            if (read + 1 < text.size() && text[read + 1] == '\n')
                ++read;
        } else {
            text[write++] = text[read];
        }
    }
    text.resize(write);
    return kvParseGuarded(document, text, kvXmlEncoding::detected);
}

std::string kvXmlErrorDescription(kvXmlParseResult result, const TiXmlDocument& document)
{
    switch (result) {
    case kvXmlParseResult::parsed:
        return std::string();
    case kvXmlParseResult::tooDeep:
        return "Elements nested more than " + std::to_string(kvXmlDepthBound) + " levels deep.";
    case kvXmlParseResult::invalid:
        break;
    }
    return document.ErrorDesc();
}

} // namespace KV
