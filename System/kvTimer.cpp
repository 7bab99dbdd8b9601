// The timer's process-wide frequency, set once at start-up, and its counter arithmetic.
#include "System/kvTimer.h"

#include "platform/kvPlatformClock.h"

namespace KV {

namespace {

double theFrequency = 0.0;
double theMillisecondsPerCount = 0.0;

// The difference is taken as unsigned, so an earlier "now" wraps to a huge positive time.
double elapsedCounts(std::int64_t from, std::int64_t to)
{
    return static_cast<double>(static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from));
}

} // namespace

int kvcTimer::initFrequency()
{
    std::int64_t countsPerSecond = 0;
    if (!kvnPlatform::kvPerformanceFrequency(countsPerSecond) || countsPerSecond == 0)
        return -2;
    theFrequency = static_cast<double>(static_cast<std::uint64_t>(countsPerSecond));
    // Divided once here, so that every elapsed time costs one multiplication.
    theMillisecondsPerCount = 1000.0 / theFrequency;
    return 0;
}

double kvcTimer::frequency()
{
    return theFrequency;
}

double kvcTimer::millisecondsPerCount()
{
    return theMillisecondsPerCount;
}

kvcTimer& kvcTimer::start()
{
    startStamp_ = kvnPlatform::kvPerformanceCounter();
    return *this;
}

double kvcTimer::getElapsed() const
{
    return elapsedCounts(startStamp_, kvnPlatform::kvPerformanceCounter()) * theMillisecondsPerCount;
}

double kvcTimer::lap()
{
    const double elapsed = getElapsed();
    start();
    return elapsed;
}

std::int64_t kvcTimer::now()
{
    return kvnPlatform::kvPerformanceCounter();
}

void kvcTimer::stamp(std::int64_t& place)
{
    place = kvnPlatform::kvPerformanceCounter();
}

} // namespace KV
