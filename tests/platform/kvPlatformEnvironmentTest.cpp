// Environment variables: set, empty and missing are three different answers.
#include <gtest/gtest.h>

#include "platform/kvPlatformEnvironment.h"
#include "platform/kvPlatformError.h"

using namespace KV::kvnPlatform;

// Walks one variable through set, empty and unset, and then tries malformed names. A getter
// reports presence by its result and the value through its argument, so an empty variable is a
// success.
TEST(PlatformEnvironment, SetEmptyAndMissingDiffer)
{
    ASSERT_TRUE(kvSetEnvironmentVariable("KV_PLATFORM_TEST_VARIABLE", "C:\\value \xe9"));
    std::string value;
    ASSERT_TRUE(kvGetEnvironmentVariable(std::string("KV_PLATFORM_TEST_VARIABLE"), value));
    EXPECT_EQ("C:\\value \xe9", value);
    std::wstring wideValue;
    ASSERT_TRUE(kvGetEnvironmentVariable(std::wstring(L"KV_PLATFORM_TEST_VARIABLE"), wideValue));
    // The narrow byte E9 reads back as the wide character U+00E9.
    EXPECT_EQ(L"C:\\value \u00e9", wideValue);

    ASSERT_TRUE(kvSetEnvironmentVariable("KV_PLATFORM_TEST_VARIABLE", ""));
    // The old text shows that an empty value really overwrites the argument.
    value = "old";
    EXPECT_TRUE(kvGetEnvironmentVariable(std::string("KV_PLATFORM_TEST_VARIABLE"), value));
    EXPECT_EQ("", value);

    ASSERT_TRUE(kvUnsetEnvironmentVariable("KV_PLATFORM_TEST_VARIABLE"));
    // Here the old text must survive, since a failed read leaves the argument alone.
    value = "old";
    EXPECT_FALSE(kvGetEnvironmentVariable(std::string("KV_PLATFORM_TEST_VARIABLE"), value));
    EXPECT_EQ("old", value);
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::notFound));
}

TEST(PlatformEnvironment, MalformedNamesAreRefused)
{
    std::string value;
    EXPECT_FALSE(kvGetEnvironmentVariable(std::string(""), value));
    // The equals sign separates name from value in an environment entry, so no name can contain
    // it.
    EXPECT_FALSE(kvGetEnvironmentVariable(std::string("A=B"), value));
    EXPECT_FALSE(kvSetEnvironmentVariable("A=B", "x"));
    EXPECT_TRUE(kvIsErrorCondition(kvLastError(), kvErrorCondition::invalidArgument));
}
