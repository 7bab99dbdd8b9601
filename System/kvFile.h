// kvcFile: static operations on wide paths: existence tests, path parts, joining, absolute and relative
// paths, whole-file load and save, copy, delete, folder trees and file locks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace KV {

class kvcFile {
public:
    // ---- Paths: no state, no lock, no log line; failures are false results.

    static bool isFile(const wchar_t* path);
    static bool isFolder(const wchar_t* path);
    static bool isReadOnly(const wchar_t* path);
    // Always false: no path holds a drive here (a path is absolute when it begins with a separator).
    static bool hasDrive(const std::wstring& path);

    // The out argument is written only where the operation says so; otherwise it stays as it was.
    static bool getExtension(const wchar_t* path, std::wstring& extension);
    static bool getFileName(const wchar_t* path, std::wstring& name, bool keepExtension);
    static bool getFolder(const wchar_t* path, std::wstring& folder);

    static std::wstring& addTrailingSeparator(std::wstring& path);
    static void joinPath(std::wstring& path, const std::wstring& secondPath);
    static bool getFullPath(std::wstring& path);
    static bool getAbsoluteFolder(std::wstring& path);
    // baseFolder is expected in folder form; empty means the current folder.
    static bool getRelativePath(std::wstring& relativePath, const std::wstring& path, std::wstring baseFolder);
    static bool existsInZip(const wchar_t* path);

    // Conveniences for callers holding a std::wstring.
    static bool isFile(const std::wstring& path) { return isFile(path.c_str()); }
    static bool isFolder(const std::wstring& path) { return isFolder(path.c_str()); }
    static bool isReadOnly(const std::wstring& path) { return isReadOnly(path.c_str()); }
    static bool getExtension(const std::wstring& path, std::wstring& extension)
    {
        return getExtension(path.c_str(), extension);
    }
    static bool getFileName(const std::wstring& path, std::wstring& name, bool keepExtension)
    {
        return getFileName(path.c_str(), name, keepExtension);
    }
    static bool getFolder(const std::wstring& path, std::wstring& folder) { return getFolder(path.c_str(), folder); }

    // ---- Whole files and folder trees: 0 on success, else -1, -2, -6, -8 or -13.

    // Reads the whole file; on failure the caller's bytes are unchanged.
    static int loadFile(const wchar_t* path, std::string& bytes, bool binary);
    // The buffer comes from allocateBuffer and belongs to the caller, also when the load fails after
    // allocating it (free it with freeBuffer).
    static int loadFileBytes(bool binary, const wchar_t* path, char*& buffer, std::uint64_t& length);
    // Reads at most maximumLength bytes from the start of the file into the caller's buffer.
    static int loadFileHead(bool binary, const wchar_t* path, char* buffer, std::uint64_t maximumLength,
                            std::uint64_t& length);
    static int saveFile(const wchar_t* path, const std::string& bytes, bool binary);
    static int saveFileBytes(bool binary, const wchar_t* path, const void* data, std::uint64_t length);
    // Writes the bytes so that path never holds a part of them: into a new file beside it, renamed into
    // place when whole. Whatever entry stood at path (a file, a link, a pipe) is replaced, never opened
    // or followed; a failure removes the new file and leaves path as it was. 0, -8 (no new file), -13
    // (writing failed) or -2 (the rename failed); the last error tells why. No flush to the disk.
    static int replaceFile(const wchar_t* path, const std::string& bytes);
    // Opens a file to be read whole, as loadFile opens it: what was opened must be a regular file, which
    // is measured. 0 with an unbuffered stream at its start that the caller closes, else -8 (cannot open,
    // or no regular file) or -13 (cannot measure); the last error tells why.
    static int openWholeFile(const wchar_t* path, FILE*& file, std::uint64_t& size);
    // Writes the size bytes of a stream from openWholeFile into path as replaceFile writes bytes, copied
    // by the system or through a buffer of a fixed size, so that the memory taken does not grow with the
    // file. The source is read as loadFile reads it: exactly size bytes, and a file measured empty must
    // hold nothing (as under /proc). 0; -13 with sourceFailed set when the source did not read so (the
    // last error 0 when it held fewer or more bytes); else replaceFile's -8, -13 or -2. The caller
    // closes the source.
    static int replaceFileWithCopy(const wchar_t* path, FILE* source, std::uint64_t size, bool& sourceFailed);
    // mode as for fopen ("rb", "wb", ...); 0 with a handle the caller closes, else -1.
    static int openFile(const wchar_t* path, const wchar_t* mode, FILE*& file);
    static bool allocateBuffer(std::uint64_t size, char*& buffer);
    // Frees a buffer that is not null and sets the caller's pointer to null.
    static bool freeBuffer(char*& buffer);
    static int loadContentsInZip(const std::string& name);

    static int copyFile(const wchar_t* sourcePath, const wchar_t* destinationPath);
    // Copies a file, or a folder tree into a destination folder (files overwritten, folders merged).
    // A destination inside the source folder is refused (-8); links to folders are never descended
    // into: refused as the source (-8), skipped inside the tree.
    static int copyPath(const wchar_t* sourcePath, const wchar_t* destinationPath);
    // 0 only when a folder stands there afterwards (a file in the way is -2).
    static int createFolderTree(const wchar_t* folderPath);
    // createFolderTree of the path's folder part; 0 when it has none.
    static int createParentFolders(const wchar_t* path);
    // Deletes a file, a link or a whole folder tree (links are removed, not followed; no wildcards),
    // named by its full path ("dir/sub/.." is dir). An empty path and the root are refused (-8).
    static int deletePath(const wchar_t* path);
    static int getFileSize(const wchar_t* path, std::uint64_t& size);

    // ---- File locks, held for the life of the process in a registry of paths (compared exactly,
    // as given). Failures are not returned: they are logged as "ERROR CODE: <system code>".

    // Opens the file for reading and locks it against every other opener, in this process or
    // another. A path is registered also when its open or lock fails; locking a registered path
    // again relocks its open file, which fails while it is still locked. hidden asks for the
    // system's hidden mark, where it has one; every other attribute stays as it was.
    static void lockFile(const wchar_t* path, bool hidden);
    // Releases the lock; with close, also the open file and the path's entry.
    static void unlockFile(const wchar_t* path, bool close);
    static bool isFileLocked(const wchar_t* path);
    static void lockFile(const std::wstring& path, bool hidden) { lockFile(path.c_str(), hidden); }
    static void unlockFile(const std::wstring& path, bool close) { unlockFile(path.c_str(), close); }
    static bool isFileLocked(const std::wstring& path) { return isFileLocked(path.c_str()); }

    // Test seam: whole-file contents pass through these in pieces (fread and fwrite by default), so a
    // test can follow a transfer larger than it wants to put on disk. nullptr restores the default.
    using kvStreamReadFunction = std::size_t (*)(void* buffer, std::size_t count, FILE* file);
    using kvStreamWriteFunction = std::size_t (*)(const void* data, std::size_t count, FILE* file);
    static void setStreamFunctions(kvStreamReadFunction readFunction, kvStreamWriteFunction writeFunction);

    static int loadFile(const std::wstring& path, std::string& bytes, bool binary)
    {
        return loadFile(path.c_str(), bytes, binary);
    }
    static int saveFile(const std::wstring& path, const std::string& bytes, bool binary)
    {
        return saveFile(path.c_str(), bytes, binary);
    }
    static int replaceFile(const std::wstring& path, const std::string& bytes)
    {
        return replaceFile(path.c_str(), bytes);
    }
    static int openWholeFile(const std::wstring& path, FILE*& file, std::uint64_t& size)
    {
        return openWholeFile(path.c_str(), file, size);
    }
    static int replaceFileWithCopy(const std::wstring& path, FILE* source, std::uint64_t size, bool& sourceFailed)
    {
        return replaceFileWithCopy(path.c_str(), source, size, sourceFailed);
    }
    static int openFile(const std::wstring& path, const wchar_t* mode, FILE*& file)
    {
        return openFile(path.c_str(), mode, file);
    }
    static int copyFile(const std::wstring& sourcePath, const std::wstring& destinationPath)
    {
        return copyFile(sourcePath.c_str(), destinationPath.c_str());
    }
    static int copyPath(const std::wstring& sourcePath, const std::wstring& destinationPath)
    {
        return copyPath(sourcePath.c_str(), destinationPath.c_str());
    }
    static int createFolderTree(const std::wstring& folderPath) { return createFolderTree(folderPath.c_str()); }
    static int createParentFolders(const std::wstring& path) { return createParentFolders(path.c_str()); }
    static int deletePath(const std::wstring& path) { return deletePath(path.c_str()); }
    static int getFileSize(const std::wstring& path, std::uint64_t& size) { return getFileSize(path.c_str(), size); }
};

} // namespace KV
