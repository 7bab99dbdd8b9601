// Conversions between narrow and wide texts: byte for byte (file names round-trip exactly)
// and real UTF-8. None depends on the C locale.
#pragma once

#include <string>

namespace KV {

// Every byte becomes the character of the same value; the result stops at the first zero.
std::wstring kvWideFromNarrow(const std::string& narrowText);
// Characters 0 to 255 become the byte of the same value, wider ones "?"; stops at the first zero.
std::string kvNarrowFromWide(const std::wstring& wideText);
// The same conversion as kvWideFromNarrow.
std::wstring kvToWide(const std::string& narrowText);

// UTF-8 encoding of the text up to its first zero. Lone surrogates and values beyond
// U+10FFFF are encoded as U+FFFD; a valid surrogate pair becomes one code point.
std::string kvWideToUtf8(const std::wstring& wideText);
// Decodes UTF-8 up to the first zero byte, one wide character per code point; every
// malformed sequence becomes U+FFFD.
std::wstring kvUtf8ToWide(const std::string& utf8Text);

// Every narrow character already has its one form here, so this only cuts the text at its
// first zero byte.
void kvNormalizeAnsi(std::string& text);

} // namespace KV

