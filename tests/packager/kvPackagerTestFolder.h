// A fresh temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include "filemanager/kvFileNameFilterList.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace kvPackagerTest {

// Where test folders are made: the temporary folder, unless its path holds a name the packager never
// encrypts (a ".db" or ".log" folder, say), which would change what the tests see; then /tmp.
inline std::filesystem::path kvTestFolderBase()
{
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    return KV::kvIsFilteredPath(temporary.wstring(), false) ? std::filesystem::path("/tmp") : temporary;
}

class kvcTestFolder {
public:
    kvcTestFolder()
    {
        std::random_device device;
        std::mt19937_64 generator(device());
        for (;;) {
            path_ = kvTestFolderBase() / ("kvPackagerTest-" + std::to_string(generator()));
            if (std::filesystem::create_directory(path_))
                break;
        }
    }
    ~kvcTestFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    kvcTestFolder(const kvcTestFolder&) = delete;
    kvcTestFolder& operator=(const kvcTestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the bytes at the relative path, creating its folders.
    std::filesystem::path write(const std::string& relativePath, const std::string& bytes) const
    {
        const std::filesystem::path file = path_ / relativePath;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

private:
    std::filesystem::path path_;
};

inline std::string kvReadBytes(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

} // namespace kvPackagerTest
