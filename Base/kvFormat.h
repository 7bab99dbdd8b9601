// printf-style formatting with the Windows run-time conventions the core is written for:
// in a narrow format "%s"/"%c" take narrow and "%S"/"%C" wide arguments, in a wide format
// the other way round; "%ld"/"%lu"/"%lx" take 32-bit and "%I64d"/"%I64u"/"%I64x" 64-bit
// values; "%p" gives 16 upper-case hex digits. "%n" and unknown conversions make the call fail.
// Callers pass outside texts as arguments ("%s"), never as formats.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace KV {

// Formats into a buffer of capacity characters (terminating zero included, at least 1).
// Returns the characters written; -1 when the text did not fit (the buffer then holds its
// first capacity - 1 characters); on a formatting failure the buffer holds the fallback text
// "kvSprintf failed ..." and the result is its length (or -1 when it did not fit either).
int kvSprintf(char* buffer, std::size_t capacity, const char* format, ...);
int kvSprintf(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...);
int kvVSprintf(char* buffer, std::size_t capacity, const char* format, va_list arguments);
int kvVSprintf(wchar_t* buffer, std::size_t capacity, const wchar_t* format, va_list arguments);

// Formats into a string of any length; returns the characters formatted. The string takes
// the text up to its first zero character. Throws std::bad_alloc (out unchanged).
int kvFormatString(std::string& out, const char* format, ...);
int kvFormatString(std::wstring& out, const wchar_t* format, ...);
int kvVFormatString(std::string& out, const char* format, va_list arguments);
int kvVFormatString(std::wstring& out, const wchar_t* format, va_list arguments);

// True when both formats are valid and their conversions take arguments of the same kinds in the
// same order (an int for each "*", then the conversion's own), whatever their flags, widths and
// literal text; for checking a format that comes from outside before it meets real arguments.
bool kvFormatConversionsMatch(const char* format, const char* reference);

// Formats onto an open stream; the characters written, or a negative value when formatting
// or writing failed.
int kvFprintf(std::FILE* stream, const char* format, ...);

} // namespace KV

