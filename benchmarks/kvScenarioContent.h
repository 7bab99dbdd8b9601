// Scenario-like bytes for benchmarks that compress or package: markup, x86 calls, runs, float tables and noise.
#pragma once

#include <cstdint>
#include <random>
#include <string>

// Appends one piece: 0 markup, 1 sixteen x86 calls, 2 a run of one small byte, 3 a float table, any other
// kind noiseLength random bytes.
inline void kvAppendScenarioPiece(std::string& bytes, std::mt19937& generator, unsigned kind, int noiseLength)
{
    switch (kind) {
    case 0:
        bytes += "<object id=\"" + std::to_string(generator() % 5000) +
                 "\" tracking=\"marker\" visible=\"true\" scale=\"1.0\"/>\n";
        break;
    case 1:
        for (int call = 0; call < 16; ++call) {
            bytes += "\x55\x8B\xEC\xE8";
            const std::uint32_t target = generator() % 0x40000;
            for (int shift = 0; shift < 32; shift += 8)
                bytes += static_cast<char>((target >> shift) & 0xFF);
        }
        break;
    case 2: bytes.append(generator() % 512, static_cast<char>(generator() % 3)); break;
    case 3:
        for (int value = 0; value < 32; ++value) {
            const float sample = static_cast<float>(generator() % 1000) / 64.0f;
            bytes.append(reinterpret_cast<const char*>(&sample), sizeof(sample));
        }
        break;
    default:
        for (int noise = 0; noise < noiseLength; ++noise)
            bytes += static_cast<char>(generator() & 0xFF);
    }
}
