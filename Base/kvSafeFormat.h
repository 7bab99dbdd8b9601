// A small printf for signal handlers and other places where the heap or a lock may be broken:
// no allocation, no lock, no locale. It knows "%s", "%c", "%d", "%u", "%x" and "%X" with the
// flags '-' and '0' and a width, the 64-bit size "I64" ("%I64x"), and "%%"; anything else is
// copied as it stands.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace KV {

// Formats into the buffer (at least 1 character), always terminated; the text is cut where it
// does not fit. Returns the characters written. A null "%s" argument prints "(null)".
std::size_t kvSafeFormat(char* buffer, std::size_t capacity, const char* format, ...);
std::size_t kvVSafeFormat(char* buffer, std::size_t capacity, const char* format, va_list arguments);

} // namespace KV
