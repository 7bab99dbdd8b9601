// The monotonic clock behind the core's high-resolution timer, with a seam for tests.
#pragma once

#include <cstdint>

namespace KV { namespace kvnPlatform {

// Counts of the monotonic clock (nanoseconds); never goes back, unaffected by clock changes.
std::int64_t kvPerformanceCounter();

// Counts per second of kvPerformanceCounter (1e9); false (last error set) when the clock
// cannot be read.
bool kvPerformanceFrequency(std::int64_t& countsPerSecond);

// Stands in for the clock in tests: both calls go to the source until it is taken away again.
struct kvcClockSource {
    std::int64_t (*counter)();
    bool (*frequency)(std::int64_t& countsPerSecond);
};

// Null restores the system clock; returns the source that was in place (null for the system's).
const kvcClockSource* kvSetClockSource(const kvcClockSource* source);

} }
