// Number, boolean and vector texts as the core writes them into its XML files and reads them
// back. Numbers always use the classic rules ("." as decimal point), whatever the locale.
#pragma once

#include <cstdint>
#include <string>

namespace KV {

struct kvcDoubleVector4 {
    double x = 0.0, y = 0.0, z = 0.0, w = 0.0;
};
struct kvcFloatVector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// True when the text up to its first zero byte is one int: leading white space and a sign
// allowed, decimal digits only, nothing at all after them. value takes the number whenever one
// was read (even with something after it); it is unchanged when none was, or on overflow.
bool kvParseInt(const std::string& text, int& value);

// Four parts separated by ".", each one kvParseInt accepts ("192.168.0.1").
bool kvIsDottedQuad(const std::string& text);
bool kvIsDottedQuad(const char* text);

// "true" or "false" exactly, blanks around allowed: 0 with value set; -1 (value unchanged)
// for anything else.
int kvParseBool(const std::string& text, bool& value);
const char* kvBoolToString(bool value);

// count values as "%f" ("%lf") texts with one blank between. False when a value's text needs
// more than 255 characters (out keeps the values before it). count of 0 or less: "" and true.
bool kvFloatsToString(std::string& out, const float* values, int count);
bool kvDoublesToString(std::string& out, const double* values, int count);

// count values, each after the first blank (" ", not a tab) behind the one before; text after the
// last one is ignored. False when a value is missing or does not read as a number, or when no
// blank follows a value before the last; the values read before it stay stored.
bool kvParseFloats(const std::string& text, float* values, int count);
bool kvParseDoubles(const std::string& text, double* values, int count);

// "{1.000000, 2.000000, 3.000000, 4.000000}".
std::string kvDoubleVector4ToString(const kvcDoubleVector4& vector);
std::string kvFloatVector4ToString(const kvcFloatVector4& vector);

// Braces and blanks dropped, split at ","; each piece read as far as it forms a number (0 when it
// does not). Components without a piece are 0; pieces after the fourth are ignored.
kvcDoubleVector4 kvParseDoubleVector4(const std::string& text);
kvcFloatVector4 kvParseFloatVector4(const std::string& text);

// The text read as far as it forms a number, after leading white space; 0 when nothing does.
// end, when given, receives the place after the number (the text itself when there is none).
double kvTextToDouble(const char* text, const char** end = nullptr);
float kvTextToFloat(const char* text, const char** end = nullptr);

// sscanf "%i": optional sign, then hexadecimal after "0x"/"0X", octal after a leading 0, else
// decimal, read from the start of the text (leading white space skipped). False, value unchanged,
// when no digit is there; a number beyond int saturates.
bool kvReadCInteger(const std::string& text, int& value);
// sscanf "%lu" (or "%lx" when hexadecimal, "0x"/"0X" allowed) into a 32-bit value with strtoul's
// rules: a minus sign negates modulo 2^32, a magnitude beyond 32 bits gives 4294967295. False,
// value unchanged, when no digit is there.
bool kvReadUnsigned32(const std::string& text, bool hexadecimal, std::uint32_t& value);

// Conversions of a real that stop at the ends of the target range; not-a-number gives 0.
int kvSaturatedInt(double value);
std::uint32_t kvSaturatedUnsigned32(double value);

} // namespace KV
