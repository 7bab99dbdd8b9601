// High-resolution timer: intervals on the monotonic counter, in milliseconds.
#pragma once

#include <cstdint>

namespace KV {

// A plain value holding one start stamp; copy it freely, share it only under the caller's lock.
class kvcTimer {
public:
    // Reads the counter frequency once for the whole process: 0, or -2 when the system cannot
    // tell it (the values stay as they were, 0.0 before the first success).
    static int initFrequency();
    // Counts per second and milliseconds per count, as initFrequency left them.
    static double frequency();
    static double millisecondsPerCount();

    kvcTimer& start();
    // Milliseconds since the stamp; a stamp later than now gives a huge value, never a negative one.
    double getElapsed() const;
    // The elapsed time, then a new start.
    double lap();

    static std::int64_t now();
    static void stamp(std::int64_t& place);

private:
    std::int64_t startStamp_ = 0;
};

} // namespace KV
