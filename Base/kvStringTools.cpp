// Case folding, splitting, wildcard matching, slash conversion and line reading.
#include "Base/kvStringTools.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace KV {

// Text helpers for narrow and wide strings, where each operation offered in both widths is written
// once as a template and exposed through thin overloads. All wildcard entry points end in
// kvMatchRange, the case-blind ones after folding copies of text and pattern. Folding is done by
// ASCII ranges, so it does not depend on the locale. Nothing is kept between calls, though line
// reading moves the position of the caller's stream. Name tables are scanned when searched by
// value and looked up directly by name.
bool kvIsCSpace(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\v' || character == '\f' ||
           character == '\r';
}

namespace {

// The bytes of multi-byte UTF-8 characters lie outside A to Z, so such text passes through
// unchanged and the length stays the same.
template <typename StringT>
void kvLowerAscii(StringT& text)
{
    for (auto& character : text)
        if (character >= 'A' && character <= 'Z')
            character = static_cast<typename StringT::value_type>(character + ('a' - 'A'));
}

template <typename StringT>
void kvUpperAscii(StringT& text)
{
    for (auto& character : text)
        if (character >= 'a' && character <= 'z')
            character = static_cast<typename StringT::value_type>(character - ('a' - 'A'));
}

// With separator ',' and input "a,,b", head is "a" in both modes; rest is ",b" without
// skipSeparators and "b" with it.
template <typename StringT>
void kvSplitFirstAt(const StringT& input, StringT& head, StringT* rest, typename StringT::value_type separator,
                    bool skipSeparators)
{
    typedef typename StringT::size_type SizeT;
    SizeT start = 0;
    if (skipSeparators) {
        start = input.find_first_not_of(separator);
        // The input is empty or holds nothing but separators, so there is no head to find.
        if (start == StringT::npos) {
            head.clear();
            if (rest != nullptr)
                rest->clear();
            return;
        }
    }
    // Copy first: input may be the same string as head or rest.
    StringT remainder = input.substr(start);
    const SizeT found = remainder.find(separator);
    if (found == StringT::npos) {
        head.swap(remainder);
        // When rest and head are the same string, clearing it would lose the head just stored.
        if (rest != nullptr && rest != &head)
            rest->clear();
        return;
    }
    if (rest != nullptr) {
        SizeT restStart = found + 1;
        if (skipSeparators) {
            restStart = remainder.find_first_not_of(separator, restStart);
            // Only separators follow, as in "a,,": starting at the end makes rest empty and keeps
            // substr within its range.
            if (restStart == StringT::npos)
                restStart = remainder.size();
        }
        // The rest has to be copied out before the resize below cuts it off.
        StringT restText = remainder.substr(restStart);
        remainder.resize(found);
        head.swap(remainder);
        rest->swap(restText);
    } else {
        remainder.resize(found);
        head.swap(remainder);
    }
}

// The text must not be an element of pieces, since clear would destroy it before it is read. There
// is always at least one piece afterwards: an empty text and "," both give a single empty one.
template <typename StringT>
void kvSplitAll(const StringT& text, typename StringT::value_type separator, std::vector<StringT>& pieces)
{
    typedef typename StringT::size_type SizeT;
    pieces.clear();
    SizeT start = 0;
    SizeT found = text.find(separator, start);
    while (found != StringT::npos) {
        if (found != start)
            pieces.push_back(text.substr(start, found - start));
        start = found + 1;
        found = text.find(separator, start);
    }
    pieces.push_back(text.substr(start));
}

// Walks text and pattern together and remembers only the place after the latest star. "*b" matches
// "ab": the star takes "a", then "b" equals "b". "*a" does not match "a", because the star has
// already taken the one character.
template <typename IteratorT, typename StringT>
bool kvMatchRange(IteratorT textPosition, IteratorT textEnd, const StringT& pattern)
{
    const auto patternEnd = pattern.end();
    auto patternPosition = pattern.begin();
    auto restart = patternEnd;
    bool restartSet = false;
    while (textPosition != textEnd) {
        // The pattern ran out while text remains, so matching resumes after the last star with the
        // current character. For "*b" and "abb" this lets the second "b" match as well.
        if (patternPosition == patternEnd) {
            if (!restartSet)
                return false;
            patternPosition = restart;
        }
        const auto patternCharacter = *patternPosition;
        if (patternCharacter == '?') {
            ++patternPosition;
            ++textPosition;
        } else if (patternCharacter == '*') {
            ++patternPosition;
            // A star at the end of the pattern accepts whatever is left.
            if (patternPosition == patternEnd)
                return true;
            restart = patternPosition;
            restartSet = true;
            ++textPosition;
        } else if (patternCharacter == *textPosition) {
            ++patternPosition;
            ++textPosition;
        } else {
            // The character that failed is passed over. With "*ab" and "xaab" the second "a" fails
            // against "b" and is skipped, so the final "b" meets "a" and the result is false.
            if (!restartSet)
                return false;
            patternPosition = restart;
            ++textPosition;
        }
    }
    // The text is used up, and stars still left may stand for nothing: "a*" matches "a".
    while (patternPosition != patternEnd && *patternPosition == '*')
        ++patternPosition;
    return patternPosition == patternEnd;
}

template <typename StringT>
bool kvMatchRangeNoCase(const StringT& text, typename StringT::const_iterator start,
                        typename StringT::const_iterator end, const StringT& pattern)
{
    StringT lowerText = text;
    StringT lowerPattern = pattern;
    kvLowerAscii(lowerText);
    kvLowerAscii(lowerPattern);
    // Iterators into text are not valid for the folded copy, so they are carried over as offsets,
    // which fit because folding keeps the length. Both start and end must therefore come from this
    // very text.
    const auto startOffset = start - text.begin();
    const auto endOffset = end - text.begin();
    const StringT& constLowerText = lowerText;
    return kvMatchRange(constLowerText.begin() + startOffset, constLowerText.begin() + endOffset, lowerPattern);
}

template <typename StringT>
void kvStripAll(StringT& text, const StringT& set)
{
    // remove_if moves the kept characters to the front and erase cuts the leftover tail.
    text.erase(std::remove_if(text.begin(), text.end(),
                              [&set](typename StringT::value_type character) {
                                  return set.find(character) != StringT::npos;
                              }),
               text.end());
}

template <typename StringT>
void kvReplaceAll(StringT& text, typename StringT::value_type from, typename StringT::value_type to)
{
    for (auto& character : text)
        if (character == from)
            character = to;
}

// The wide forms compare with the separator's byte as a 16-bit value, sign extended.
wchar_t kvWideSeparator(char separator)
{
    // ASCII separators keep their value, but the byte 0xE9 becomes 0xFFE9 and so does not split at
    // the character U+00E9.
    return static_cast<wchar_t>(static_cast<unsigned short>(static_cast<signed char>(separator)));
}

} // namespace

void kvToLower(std::string& text)
{
    kvLowerAscii(text);
}
void kvToLower(std::wstring& text)
{
    kvLowerAscii(text);
}
void kvToUpper(std::string& text)
{
    kvUpperAscii(text);
}
void kvToUpper(std::wstring& text)
{
    kvUpperAscii(text);
}

bool kvEqualsNoCase(const std::string& first, const std::string& second)
{
    // Folding never changes a length, so texts of different sizes can be refused before copying.
    if (first.size() != second.size())
        return false;
    std::string firstUpper = first;
    std::string secondUpper = second;
    kvToUpper(firstUpper);
    kvToUpper(secondUpper);
    return firstUpper == secondUpper;
}

void kvSplitFirst(const std::string& input, std::string& head, std::string* rest, char separator, bool skipSeparators)
{
    kvSplitFirstAt(input, head, rest, separator, skipSeparators);
}

void kvSplitFirst(const std::wstring& input, std::wstring& head, std::wstring* rest, char separator,
                  bool skipSeparators)
{
    kvSplitFirstAt(input, head, rest, kvWideSeparator(separator), skipSeparators);
}

void kvSplit(const std::string& text, char separator, std::vector<std::string>& pieces)
{
    kvSplitAll(text, separator, pieces);
}

void kvSplit(const std::wstring& text, wchar_t separator, std::vector<std::wstring>& pieces)
{
    // The separator is already wide here and is used as given, unlike in the wide kvSplitFirst.
    kvSplitAll(text, separator, pieces);
}

bool kvWildcardMatch(const std::string& text, const std::string& pattern)
{
    return kvMatchRange(text.begin(), text.end(), pattern);
}

bool kvWildcardMatch(const std::wstring& text, const std::wstring& pattern)
{
    return kvMatchRange(text.begin(), text.end(), pattern);
}

bool kvWildcardMatchNoCase(const std::string& text, const std::string& pattern)
{
    return kvMatchRangeNoCase(text, text.begin(), text.end(), pattern);
}

bool kvWildcardMatchNoCase(const std::wstring& text, const std::wstring& pattern)
{
    return kvMatchRangeNoCase(text, text.begin(), text.end(), pattern);
}

bool kvWildcardMatchRange(std::string::const_iterator start, std::string::const_iterator end,
                          const std::string& pattern)
{
    return kvMatchRange(start, end, pattern);
}

bool kvWildcardMatchRange(std::wstring::const_iterator start, std::wstring::const_iterator end,
                          const std::wstring& pattern)
{
    return kvMatchRange(start, end, pattern);
}

bool kvWildcardMatchRangeNoCase(const std::string& text, std::string::const_iterator start,
                                std::string::const_iterator end, const std::string& pattern)
{
    return kvMatchRangeNoCase(text, start, end, pattern);
}

bool kvWildcardMatchRangeNoCase(const std::wstring& text, std::wstring::const_iterator start,
                                std::wstring::const_iterator end, const std::wstring& pattern)
{
    return kvMatchRangeNoCase(text, start, end, pattern);
}

void kvStripChars(std::string& text, const std::string& set)
{
    kvStripAll(text, set);
}

void kvStripChars(std::wstring& text, const std::wstring& set)
{
    kvStripAll(text, set);
}

void kvToBackslashes(std::string& text)
{
    kvReplaceAll(text, '/', '\\');
}
void kvToBackslashes(std::wstring& text)
{
    kvReplaceAll(text, L'/', L'\\');
}
void kvToSlashes(std::string& text)
{
    kvReplaceAll(text, '\\', '/');
}
void kvToSlashes(std::wstring& text)
{
    kvReplaceAll(text, L'\\', L'/');
}

const char* kvReadLine(std::string& out, int chunkSize, std::FILE* stream)
{
    if (stream == nullptr || chunkSize < 1)
        return nullptr;
    std::fpos_t lineStart;
    // Long lines are read again from this position, so the stream must support positioning; one
    // that does not is refused before anything is consumed.
    if (std::fgetpos(stream, &lineStart) != 0)
        return nullptr;
    // The extra place is for the zero that fgets appends.
    std::vector<char> buffer(static_cast<std::size_t>(chunkSize) + 1);
    if (std::fgets(buffer.data(), static_cast<int>(buffer.size()), stream) == nullptr)
        return nullptr;
    // A full buffer may hold only part of the line: read it again from its start, larger.
    while (std::strlen(buffer.data()) == buffer.size() - 1) {
        // fgets takes its size as an int, so the buffer may not grow beyond INT_MAX.
        if (buffer.size() > static_cast<std::size_t>(INT_MAX) - static_cast<std::size_t>(chunkSize))
            return nullptr;
        buffer.resize(buffer.size() + static_cast<std::size_t>(chunkSize));
        if (std::fsetpos(stream, &lineStart) != 0)
            return nullptr;
        if (std::fgets(buffer.data(), static_cast<int>(buffer.size()), stream) == nullptr)
            return nullptr;
    }
    // Reached only on success: out keeps its old text on every null return.
    out.assign(buffer.data());
    return out.c_str();
}

bool kvNameOfValue(const std::map<std::string, int>& names, int value, std::string& name)
{
    // The map runs in name order, so when several names share the value the first in that order is
    // returned.
    for (const auto& entry : names) {
        if (entry.second == value) {
            name = entry.first;
            return true;
        }
        // Only a provisional answer: the scan goes on, and a later exact match overwrites it. With
        // no match and no such entry, name is left untouched.
        if (entry.second == -1)
            name = entry.first;
    }
    return false;
}

bool kvValueOfName(const std::map<std::string, int>& names, const char* name, int& value)
{
    value = -1;
    if (name == nullptr)
        return false;
    const auto found = names.find(name);
    if (found == names.end())
        return false;
    value = found->second;
    // A name stored with -1 is found but still reported as having no value.
    return value != -1;
}

} // namespace KV
