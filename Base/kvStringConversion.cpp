// Byte-for-byte and UTF-8 conversions between narrow and wide texts.
#include "Base/kvStringConversion.h"

#include "platform/kvPlatformPath.h"

#include <cstddef>
#include <cstdint>

namespace KV {

namespace {

// Converts between narrow and wide texts in two ways. kvWideFromNarrow and kvNarrowFromWide leave
// the work to the platform layer, while kvWideToUtf8 and kvUtf8ToWide decode and encode here, one
// code point at a time. The conversions stop at the first zero character, so text after an
// embedded zero is lost. Malformed UTF-8 and unpaired surrogates do not fail the call:
// kvReplacementCharacter takes their place and the conversion goes on.
constexpr char32_t kvReplacementCharacter = 0xFFFD;

// Writes the lead byte, then six bits in each following byte: U+20AC becomes E2 82 AC. The input
// is not checked; kvWideToUtf8 has already replaced surrogates and values above U+10FFFF.
void kvAppendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool kvIsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::wstring kvWideFromNarrow(const std::string& narrowText)
{
    const std::size_t length = narrowText.find('\0');
    // Without a zero in the text find gives npos, and the whole size counts.
    const std::size_t count = length == std::string::npos ? narrowText.size() : length;
    return kvnPlatform::kvWideFromNative(narrowText.data(), count);
}

std::string kvNarrowFromWide(const std::wstring& wideText)
{
    const std::size_t length = wideText.find(L'\0');
    const std::size_t count = length == std::wstring::npos ? wideText.size() : length;
    return kvnPlatform::kvNativeText(wideText.data(), count);
}

std::wstring kvToWide(const std::string& narrowText)
{
    return kvWideFromNarrow(narrowText);
}

std::string kvWideToUtf8(const std::wstring& wideText)
{
    std::string utf8Text;
    utf8Text.reserve(wideText.size());
    const std::size_t count = wideText.size();
    for (std::size_t index = 0; index < count; ++index) {
        // Where wchar_t is signed, the cast turns a negative value into a very large one, which
        // the range test below replaces.
        const auto unit = static_cast<std::uint32_t>(wideText[index]);
        if (unit == 0)
            break;
        char32_t codePoint = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate at the very end gets 0 as its partner, fails the next test and is
            // replaced.
            const std::uint32_t next = index + 1 < count ? static_cast<std::uint32_t>(wideText[index + 1]) : 0;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step
                // skips the low half just used.
                codePoint = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++index;
            } else {
                // The unit after a lone high surrogate is not consumed; the next round judges it
                // on its own.
                codePoint = kvReplacementCharacter;
            }
        } else if ((unit >= 0xDC00 && unit <= 0xDFFF) || unit > 0x10FFFF) {
            codePoint = kvReplacementCharacter;
        }
        kvAppendUtf8(utf8Text, codePoint);
    }
    return utf8Text;
}

std::wstring kvUtf8ToWide(const std::string& utf8Text)
{
    std::wstring wideText;
    wideText.reserve(utf8Text.size());
    const std::size_t count = utf8Text.size();
    std::size_t index = 0;
    while (index < count) {
        const auto lead = static_cast<unsigned char>(utf8Text[index]);
        if (lead == 0)
            break;
        if (lead < 0x80) {
            wideText += static_cast<wchar_t>(lead);
            ++index;
            continue;
        }
        // Sequence length and the allowed range of the second byte (this rules out overlong
        // forms, encoded surrogates and values beyond U+10FFFF).
        std::size_t length = 0;
        unsigned char secondLow = 0x80;
        unsigned char secondHigh = 0xBF;
        char32_t codePoint = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
            if (lead == 0xE0)
                secondLow = 0xA0;
            if (lead == 0xED)
                secondHigh = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
            if (lead == 0xF0)
                secondLow = 0x90;
            if (lead == 0xF4)
                secondHigh = 0x8F;
        }
        ++index;
        // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence. The lead byte is
        // already consumed, so the loop still moves on.
        if (length == 0) {
            wideText += static_cast<wchar_t>(kvReplacementCharacter);
            continue;
        }
        // A malformed sequence is replaced as a whole up to the first byte that does not belong.
        bool complete = true;
        for (std::size_t position = 1; position < length; ++position) {
            // Past the end a 0 is used, which lies in no allowed range, so a cut-off sequence
            // stops without reading beyond the text.
            const auto byte = index < count ? static_cast<unsigned char>(utf8Text[index]) : 0;
            const bool allowed = position == 1 ? (byte >= secondLow && byte <= secondHigh) : kvIsContinuation(byte);
            if (!allowed) {
                // The byte that failed is not consumed: E2 82 41 gives one replacement and then
                // 'A'.
                complete = false;
                break;
            }
            // For E2 82 AC the value grows from 0x2 to 0x82 and then to 0x20AC.
            codePoint = (codePoint << 6) | (byte & 0x3F);
            ++index;
        }
        wideText += static_cast<wchar_t>(complete ? codePoint : kvReplacementCharacter);
    }
    return wideText;
}

// Cuts the text in place at its first zero byte. The bytes before it stay as they are, and a text
// without a zero is unchanged.
void kvNormalizeAnsi(std::string& text)
{
    const std::size_t length = text.find('\0');
    if (length != std::string::npos)
        text.resize(length);
}

} // namespace KV
