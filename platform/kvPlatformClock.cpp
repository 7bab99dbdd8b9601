// The monotonic clock on Linux: clock_gettime(CLOCK_MONOTONIC), counted in nanoseconds.
#include "platform/kvPlatformClock.h"

#include "platform/kvPlatformError.h"

#include <atomic>

#include <time.h>

namespace KV { namespace kvnPlatform {

namespace {

constexpr std::int64_t kvNanosecondsPerSecond = 1000000000;

std::atomic<const kvcClockSource*> theClockSource{nullptr};

std::int64_t systemCounter()
{
    timespec now;
    // CLOCK_MONOTONIC cannot fail once clock_getres has answered for it; like the counter of
    // the system the core was written for, the result is not tested.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kvNanosecondsPerSecond + now.tv_nsec;
}

bool systemFrequency(std::int64_t& countsPerSecond)
{
    timespec resolution;
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) {
        kvCaptureErrno();
        return false;
    }
    countsPerSecond = kvNanosecondsPerSecond;
    return true;
}

} // namespace

std::int64_t kvPerformanceCounter()
{
    const kvcClockSource* const source = theClockSource.load(std::memory_order_relaxed);
    return source == nullptr ? systemCounter() : source->counter();
}

bool kvPerformanceFrequency(std::int64_t& countsPerSecond)
{
    const kvcClockSource* const source = theClockSource.load(std::memory_order_relaxed);
    return source == nullptr ? systemFrequency(countsPerSecond) : source->frequency(countsPerSecond);
}

const kvcClockSource* kvSetClockSource(const kvcClockSource* source)
{
    return theClockSource.exchange(source);
}

} }
