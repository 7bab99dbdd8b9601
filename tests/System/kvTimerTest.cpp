// The high-resolution timer: the once-read frequency, counter arithmetic and the real clock.
#include "System/kvTimer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>

#include "platform/kvPlatformClock.h"

using namespace KV;

namespace {

// A scripted clock: each counter read takes the next value (the last one repeats).
std::deque<std::int64_t> counterValues;
std::int64_t fakeFrequency = 0;
bool frequencyWorks = true;

// Keeping the last value means that reading does not empty the queue. A test must supply at least
// one value, since front() on an empty deque is undefined.
std::int64_t fakeCounter()
{
    const std::int64_t value = counterValues.front();
    if (counterValues.size() > 1)
        counterValues.pop_front();
    return value;
}

bool fakeFrequencyQuery(std::int64_t& countsPerSecond)
{
    // A failed query leaves the caller's variable untouched.
    if (!frequencyWorks)
        return false;
    countsPerSecond = fakeFrequency;
    return true;
}

const kvnPlatform::kvcClockSource fakeClock = {&fakeCounter, &fakeFrequencyQuery};

class Timer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script lives in globals shared by the tests, so each test starts from the same known
        // values.
        counterValues = {0};
        fakeFrequency = 0;
        frequencyWorks = true;
        previous_ = kvnPlatform::kvSetClockSource(&fakeClock);
    }
    // Putting the previous source back lets the last test run on the system clock.
    void TearDown() override { kvnPlatform::kvSetClockSource(previous_); }

    // Installs the frequency through the timer's own start-up call.
    void useFrequency(std::int64_t countsPerSecond)
    {
        // The timer keeps this frequency after the test has ended, so tests that depend on one set
        // it themselves.
        fakeFrequency = countsPerSecond;
        ASSERT_EQ(0, kvcTimer::initFrequency());
    }

private:
    const kvnPlatform::kvcClockSource* previous_ = nullptr;
};

} // namespace

// Kept first: the frequency is process-wide and nothing resets it.
TEST_F(Timer, BeforeTheFrequencyIsReadEveryIntervalIsZero)
{
    ASSERT_EQ(0.0, kvcTimer::frequency()) << "another test read the frequency first";
    // Five million counts pass between the two reads, yet the result is 0.0 because the time per
    // count is still zero.
    counterValues = {100, 5000100};
    kvcTimer timer;
    timer.start();
    EXPECT_EQ(0.0, timer.getElapsed());

    frequencyWorks = false;
    EXPECT_EQ(-2, kvcTimer::initFrequency());
    EXPECT_EQ(0.0, kvcTimer::frequency());
    EXPECT_EQ(0.0, kvcTimer::millisecondsPerCount());
}

TEST_F(Timer, CountsBecomeMillisecondsAtTheFrequency)
{
    struct Row {
        std::int64_t frequency;
        std::int64_t startCount;
        std::int64_t endCount;
        double milliseconds;
    };
    // At 10000000 counts per second 25000 counts are 2.5 ms, whatever the starting count. From
    // -500 to 999999500 is 1000000000 counts, one second at the third row's frequency.
    const Row rows[] = {
        {10000000, 0, 25000, 2.5},
        {10000000, 1000000, 1025000, 2.5},
        {1000000000, -500, 999999500, 1000.0},
        {1000, 7, 7, 0.0},
    };
    for (const Row& row : rows) {
        useFrequency(row.frequency);
        counterValues = {row.startCount, row.endCount};
        kvcTimer timer;
        timer.start();
        EXPECT_DOUBLE_EQ(row.milliseconds, timer.getElapsed()) << row.frequency << " " << row.endCount;
        // The scripted counter repeats its last value, so a second reading differs only if
        // getElapsed moved the stamp.
        EXPECT_DOUBLE_EQ(row.milliseconds, timer.getElapsed()) << "the stamp must not move";
    }
}

TEST_F(Timer, FailedFrequencyReadKeepsTheValuesItHad)
{
    useFrequency(10000000);
    frequencyWorks = false;
    EXPECT_EQ(-2, kvcTimer::initFrequency());
    EXPECT_EQ(10000000.0, kvcTimer::frequency());
    // 1000 ms divided by 10000000 counts gives 1e-4, still from the earlier successful read.
    EXPECT_DOUBLE_EQ(1e-4, kvcTimer::millisecondsPerCount());
}

TEST_F(Timer, LapMeasuresOnlySinceThePreviousLap)
{
    useFrequency(1000);
    // start, lap (elapsed, new stamp), lap (elapsed, new stamp)
    counterValues = {0, 300, 310, 360, 360};
    kvcTimer timer;
    timer.start();
    // At 1000 counts per second a count is one millisecond. The first lap reads 300 and stamps
    // 310, so the second is 360 - 310 = 50; the 10 counts between the two reads belong to neither
    // lap.
    EXPECT_DOUBLE_EQ(300.0, timer.lap());
    EXPECT_DOUBLE_EQ(50.0, timer.lap());
}

TEST_F(Timer, StampLaterThanNowGivesAHugePositiveTime)
{
    useFrequency(1000000000);
    counterValues = {1000, 0};
    kvcTimer timer;
    timer.start();
    const double elapsed = timer.getElapsed();
    // The difference 0 - 1000 is taken as unsigned and wraps to 2^64 - 1000 counts. At 1e-6 ms
    // each that is about 1.8e13 ms, not a negative time.
    EXPECT_GT(elapsed, 1.8e13);
    EXPECT_DOUBLE_EQ((18446744073709551616.0 - 1000.0) * 1e-6, elapsed);
}

TEST_F(Timer, StampAndNowReadTheCounter)
{
    counterValues = {42, 43};
    std::int64_t place = 0;
    kvcTimer::stamp(place);
    EXPECT_EQ(42, place);
    EXPECT_EQ(43, kvcTimer::now());
}

TEST(TimerOnTheSystemClock, NanosecondCountsThatNeverGoBack)
{
    // Replaces whatever frequency the scripted tests left behind.
    ASSERT_EQ(0, kvcTimer::initFrequency());
    EXPECT_EQ(1e9, kvcTimer::frequency());
    EXPECT_DOUBLE_EQ(1e-6, kvcTimer::millisecondsPerCount());
    kvcTimer timer;
    timer.start();
    std::int64_t previous = kvcTimer::now();
    double previousElapsed = 0.0;
    for (int read = 0; read < 1000; ++read) {
        const std::int64_t current = kvcTimer::now();
        // Equal values are allowed, because two quick reads may see the same count.
        EXPECT_GE(current, previous);
        previous = current;
        const double elapsed = timer.getElapsed();
        EXPECT_GE(elapsed, previousElapsed);
        previousElapsed = elapsed;
    }
    EXPECT_LT(previousElapsed, 60000.0);
}
