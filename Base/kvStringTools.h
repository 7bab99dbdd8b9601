// Small text tools: case folding of A-Z and a-z, splitting, wildcard matching, removing a set of
// characters, slash conversion, reading one line of any length from a stream and name tables.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace KV {

// The C library's white space in the classic locale: blank, tab, line feed, vertical tab, form
// feed, carriage return.
bool kvIsCSpace(char character);

// Only the letters A to Z and a to z change, in both widths.
void kvToLower(std::string& text);
void kvToLower(std::wstring& text);
void kvToUpper(std::string& text);
void kvToUpper(std::wstring& text);
// True when the two texts are equal, the letters A to Z compared without regard to case.
bool kvEqualsNoCase(const std::string& first, const std::string& second);

// Splits input at its first separator into head and rest (rest may be null, and may be the
// same string as input). With skipSeparators, leading separators of input and of rest are
// dropped. The wide form compares with the separator's byte value sign-extended to 16 bits.
void kvSplitFirst(const std::string& input, std::string& head, std::string* rest, char separator,
                  bool skipSeparators);
void kvSplitFirst(const std::wstring& input, std::wstring& head, std::wstring* rest, char separator,
                  bool skipSeparators);

// Empty pieces are dropped except the last one: "a,,b" gives a and b, "a," gives a and "".
void kvSplit(const std::string& text, char separator, std::vector<std::string>& pieces);
void kvSplit(const std::wstring& text, wchar_t separator, std::vector<std::wstring>& pieces);

// "*" and "?" wildcards without backtracking: a star followed by more pattern takes at least
// one character, and a failed character is not tried again against the restart point.
bool kvWildcardMatch(const std::string& text, const std::string& pattern);
bool kvWildcardMatch(const std::wstring& text, const std::wstring& pattern);
bool kvWildcardMatchNoCase(const std::string& text, const std::string& pattern);
bool kvWildcardMatchNoCase(const std::wstring& text, const std::wstring& pattern);
// [start, end) is a range of a text.
bool kvWildcardMatchRange(std::string::const_iterator start, std::string::const_iterator end,
                          const std::string& pattern);
bool kvWildcardMatchRange(std::wstring::const_iterator start, std::wstring::const_iterator end,
                          const std::wstring& pattern);
bool kvWildcardMatchRangeNoCase(const std::string& text, std::string::const_iterator start,
                                std::string::const_iterator end, const std::string& pattern);
bool kvWildcardMatchRangeNoCase(const std::wstring& text, std::wstring::const_iterator start,
                                std::wstring::const_iterator end, const std::wstring& pattern);

// Removes every character of the text that belongs to the set; the others keep their order.
void kvStripChars(std::string& text, const std::string& set);
void kvStripChars(std::wstring& text, const std::wstring& set);

void kvToBackslashes(std::string& text);
void kvToBackslashes(std::wstring& text);
void kvToSlashes(std::string& text);
void kvToSlashes(std::wstring& text);

// Reads one line, newline kept, in pieces of chunkSize characters (at least 1). Returns
// out's characters, or null when the position cannot be told or nothing can be read.
const char* kvReadLine(std::string& out, int chunkSize, std::FILE* stream);

// A name table maps names to values, -1 standing for a value without a name. The name of a
// value: true when one has it; otherwise false, and the name is the -1 entry's when there is one.
bool kvNameOfValue(const std::map<std::string, int>& names, int value, std::string& name);
// The value of a name: false, and -1, for a null or unknown name and for a name of -1.
bool kvValueOfName(const std::map<std::string, int>& names, const char* name, int& value);

} // namespace KV

