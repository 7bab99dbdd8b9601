// Generated scenarios like an exported one: a few large files first, then small and middle-sized files up to
// a total, every other one marked encrypted, bytes that compress like real assets (or do not compress).
// The same seed gives the same files, for the end-to-end tests and the packager benchmark alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

namespace kvPackagerTest {

// Text-like content that LZMA compresses to roughly a third, with some random runs in it.
inline std::string kvGenerateContent(std::mt19937_64& generator, std::size_t size)
{
    static const char* const words[] = {"vertex", "normal", "texture", "anchor", "marker", "scene",  "light",
                                        "camera", "object", "script", "trigger", "value", "position", "rotation"};
    std::string content;
    content.reserve(size + 64);
    while (content.size() < size) {
        const std::uint64_t draw = generator();
        if (draw % 16 == 0) {
            for (int index = 0; index < 48; ++index)
                content.push_back(static_cast<char>(generator() & 0xFF));
        } else {
            content += words[draw % (sizeof(words) / sizeof(words[0]))];
            content += ' ';
            content += std::to_string((draw >> 8) % 100000);
            content += (draw >> 40) % 4 == 0 ? '\n' : ' ';
        }
    }
    content.resize(size);
    return content;
}

inline std::string kvRandomContent(std::mt19937_64& generator, std::size_t size)
{
    std::string content(size, '\0');
    for (char& byte : content)
        byte = static_cast<char>(generator() & 0xFF);
    return content;
}

struct kvcScenarioShape {
    std::size_t totalBytes;
    int largeFiles;             // the first files, each of largeFileBytes
    std::size_t largeFileBytes;
    std::size_t spreadBytes;    // the others have 4 KiB plus up to this much
    bool compressible;
};

// Calls add(relativePath, encrypted, bytes) for each file in turn.
template <class kvAdd>
void kvGenerateScenario(std::mt19937_64& generator, const kvcScenarioShape& shape, kvAdd add)
{
    std::size_t written = 0;
    for (int index = 0; written < shape.totalBytes; ++index) {
        const std::size_t size = std::min<std::size_t>(
            index < shape.largeFiles ? shape.largeFileBytes : 4096 + generator() % shape.spreadBytes,
            shape.totalBytes - written);
        const std::string relativePath = "level" + std::to_string(index % 7) + "/part" + std::to_string(index % 13) +
                                         "/asset" + std::to_string(index) + (index % 3 == 0 ? ".mesh" : ".json");
        std::string bytes =
            shape.compressible ? kvGenerateContent(generator, size) : kvRandomContent(generator, size);
        written += bytes.size();
        add(relativePath, index % 2 == 0, std::move(bytes));
    }
}

} // namespace kvPackagerTest
