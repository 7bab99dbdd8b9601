// File byte reading and writing for the package code: whole files or their first bytes as byte strings,
// byte buffers to files, the size of an open stream, and the package marker a file starts with.
// Results are bools (or 0/-1); nothing is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace KV {
namespace kvnPkg {

// maxBytes value meaning "no limit".
constexpr std::uint64_t kvNoByteLimit = UINT64_MAX;

// Reads at most maxBytes bytes of the file (opened with mode, e.g. L"rb") into output (cleared first).
// A file that ends early gives the bytes that were there.
bool kvReadFileBytes(const std::wstring& path, std::string& output, const std::wstring& mode,
                     std::uint64_t maxBytes);
bool kvReadWholeFile(const std::wstring& path, std::string& output, const std::wstring& mode);
// Creates or truncates the file and writes length bytes.
bool kvWriteBufferToFile(const std::wstring& path, const void* data, std::size_t length);
// The size of an open stream (none: false, size 0); its position is kept.
bool kvFileSizeOfStream(std::FILE* file, std::uint64_t& size);
// 0 and the kind (0, 1 or 2) of the package marker the file starts with; -1 otherwise.
int kvReadFilePkgMarker(const std::wstring& path, int& kind);

} // namespace kvnPkg
} // namespace KV
