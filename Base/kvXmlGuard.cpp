// The nesting guard for XML from outside.
#include "Base/kvXmlGuard.h"

#include <cstring>

namespace KV {

namespace {

bool startsWith(const std::string& text, std::size_t position, const char* prefix)
{
    return text.compare(position, std::strlen(prefix), prefix) == 0;
}

// Where the construct that starts at position ends (one past its terminator); the text's end when the
// terminator is missing, which the parser then reports.
std::size_t endOf(const std::string& text, std::size_t position, const char* terminator)
{
    const std::size_t found = text.find(terminator, position);
    return found == std::string::npos ? text.size() : found + std::strlen(terminator);
}

bool isNameStart(char character)
{
    const unsigned char byte = static_cast<unsigned char>(character);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == ':' || byte >= 0x80;
}

bool isBlank(char character)
{
    return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

// One past the end of the start tag at position ("<name ..."), and whether it closes itself ("/>").
// A quote opens a value only right after "=", as the parser reads it; a '>' inside a value is no end.
std::size_t endOfStartTag(const std::string& text, std::size_t position, bool& selfClosing)
{
    char previous = '\0';
    selfClosing = false;
    for (std::size_t index = position + 1; index < text.size(); ++index) {
        const char character = text[index];
        if ((character == '"' || character == '\'') && previous == '=') {
            const std::size_t closing = text.find(character, index + 1);
            if (closing == std::string::npos)
                return text.size();
            index = closing;
            previous = character;
            continue;
        }
        if (character == '>') {
            selfClosing = previous == '/';
            return index + 1;
        }
        if (!isBlank(character))
            previous = character;
    }
    return text.size();
}

} // namespace

bool kvIsXmlDepthWithinBound(const std::string& text)
{
    std::size_t depth = 0;
    std::size_t position = text.find('<');
    while (position != std::string::npos && position < text.size()) {
        if (startsWith(text, position, "<!--")) {
            position = endOf(text, position + 4, "-->");
        } else if (startsWith(text, position, "<![CDATA[")) {
            position = endOf(text, position + 9, "]]>");
        } else if (startsWith(text, position, "<?") || startsWith(text, position, "<!")) {
            // Declarations and processing instructions end at their first '>' at the latest.
            position = endOf(text, position + 2, ">");
        } else if (startsWith(text, position, "</")) {
            if (depth > 0)
                --depth;
            position = endOf(text, position + 2, ">");
        } else if (position + 1 < text.size() && isNameStart(text[position + 1])) {
            bool selfClosing = false;
            position = endOfStartTag(text, position, selfClosing);
            if (!selfClosing && ++depth > kvXmlDepthBound)
                return false;
        } else {
            ++position;
        }
        position = text.find('<', position);
    }
    return true;
}

} // namespace KV
