// The listener base: raw text of a category falls back to the plain text line.
#include "Log/kvLogListener.h"

namespace KV {

namespace {

// Gives listeners defaults they may keep, an onRemove that does nothing and category text passed
// on without its category, and cuts source names to their last part for both widths.
template <typename CharT>
std::basic_string<CharT> baseNameOf(const std::basic_string<CharT>& sourceFile)
{
    // The zero ends the list, since find_last_of reads it as a terminated string and would
    // otherwise run past the array.
    const CharT separators[] = {CharT('\\'), CharT('/'), CharT(0)};
    const std::size_t lastSeparator = sourceFile.find_last_of(separators);
    return lastSeparator == std::basic_string<CharT>::npos ? sourceFile : sourceFile.substr(lastSeparator + 1);
}

} // namespace

kvcLogListener::~kvcLogListener() = default;

void kvcLogListener::onRemove() { }

void kvcLogListener::writeCategoryText(std::uint32_t, const std::wstring& text)
{
    writeText(text);
}

void kvcLogListener::writeCategoryText(std::uint32_t, const std::string& text)
{
    writeText(text);
}

std::string kvLogSourceBaseName(const std::string& sourceFile)
{
    return baseNameOf(sourceFile);
}

std::wstring kvLogSourceBaseName(const std::wstring& sourceFile)
{
    return baseNameOf(sourceFile);
}

} // namespace KV
