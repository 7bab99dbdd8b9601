// The file manager: whole files by path. Reading gives the plain content, decrypting and expanding
// packaged data on the way; writing stores the bytes as they are. Results are bools; nothing is logged.
#pragma once

#include <string>

namespace KV {

// Open modes 0, 1, 2 and 4 are accepted and behave alike; any other mode fails without touching the file.
bool kvReadFileContents(std::string& output, const std::wstring& path);
bool kvWriteFileContents(const std::wstring& path, const std::string& bytes);
bool kvReadFileByMode(unsigned mode, const std::wstring& path, std::string& output);
bool kvWriteFileByMode(const std::wstring& path, unsigned mode, const std::string& bytes);
// True when kvReadFileContents would succeed.
bool kvCanReadFile(const std::wstring& path);

// The file's bytes, unpacked when they carry the packaged-data tag (output empty after a failure).
bool kvReadAndUnpackFile(std::string& output, const std::wstring& path);
// The file's raw bytes; the path is made full first and slashes read like backslashes.
bool kvReadFileChecked(std::string& output, const std::wstring& path);
// Replaces the file's content with the bytes, never in place: a failed write leaves the old file whole.
bool kvWriteFile(const std::wstring& path, const std::string& bytes);

// The file can be read and its raw bytes carry the packaged-data tag (the constant is not examined).
bool kvIsPackedFile(const std::wstring& path);
bool kvIsPackagedData(const std::string& bytes);
bool kvUnpackPackagedData(const std::string& packagedBytes, std::string& output);
// Ungrips an LZMA grip container written with the marker; output cleared first.
bool kvLzmaUngrip(const std::string& container, std::string& output);

// File kinds by extension, compared without regard to case: .XML 0, .DAT 1, .BMP 2, .JPG 3, .JPEG 4.
// False (kind untouched) for any other path and for paths longer than 260 characters.
bool kvFileKindOf(const std::wstring& path, int& kind);
bool kvFileKindByExtension(const std::wstring& path, int& kind);

} // namespace KV
