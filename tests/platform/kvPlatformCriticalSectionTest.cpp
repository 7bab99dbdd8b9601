// The bare re-entrant lock: recursion and try-enter across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/kvPlatformCriticalSection.h"

using namespace KV::kvnPlatform;

// Follows one lock through two entries by its holder and two leaves, probing it from a fresh
// thread after each stage. The probe needs another thread because the holder itself would be let
// in again.
TEST(PlatformCriticalSection, HolderReentersAndOthersWaitUntilEveryLeave)
{
    kvCriticalSectionData section;
    kvInitializeCriticalSection(section);
    kvEnterCriticalSection(section);
    EXPECT_TRUE(kvTryEnterCriticalSection(section));

    // Starts as true so that a false result must come from the probe.
    bool otherEntered = true;
    std::thread([&] { otherEntered = kvTryEnterCriticalSection(section); }).join();
    EXPECT_FALSE(otherEntered);

    kvLeaveCriticalSection(section);
    std::thread([&] { otherEntered = kvTryEnterCriticalSection(section); }).join();
    EXPECT_FALSE(otherEntered);

    kvLeaveCriticalSection(section);
    // The successful probe must leave on its own thread, before the section is deleted.
    std::thread([&] {
        otherEntered = kvTryEnterCriticalSection(section);
        if (otherEntered)
            kvLeaveCriticalSection(section);
    }).join();
    EXPECT_TRUE(otherEntered);
    kvDeleteCriticalSection(section);
}
