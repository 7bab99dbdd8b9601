// The argument store's lookups and the log filter option's effect on the level mask.
#include "Base/kvArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Log/kvLog.h"

using namespace KV;

namespace {

// Gives each test its own store and level mask, and puts both back afterwards.
class Arguments : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousArguments_ = kvGetArguments();
        previousMask_ = kvLogLevelMask;
        kvLogLevelMask = kvLogLevelMaskInitial;
    }
    void TearDown() override
    {
        kvGetArguments() = previousArguments_;
        kvLogLevelMask = previousMask_;
    }

private:
    std::vector<std::string> previousArguments_;
    std::uint32_t previousMask_ = 0;
};

TEST_F(Arguments, EmptyStoreFindsNothingAndLeavesTheMask)
{
    kvGetArguments().clear();
    EXPECT_FALSE(kvHasArgument("-o", false));
    EXPECT_FALSE(kvHasArgument("", true));
    std::string value = "unchanged";
    EXPECT_EQ(-11, kvGetArgumentValue("-o", value, true));
    EXPECT_EQ("unchanged", value);
    kvApplyLogFilterArguments();
    EXPECT_EQ(0x78u, kvLogLevelMask);
}

TEST_F(Arguments, OptionLookupsWithAndWithoutCase)
{
    struct Row {
        std::vector<std::string> store;
        const char* option;
        bool ignoreCase;
        bool has;
        int result;
        const char* value;    // "unchanged" when the lookup fails
    };
    const Row rows[] = {
        {{"prog", "-O", "Out.txt"}, "-o", true, true, 0, "Out.txt"},
        {{"prog", "-O", "Out.txt"}, "-o", false, false, -11, "unchanged"},
        {{"prog", "-O"}, "-o", true, true, -11, "unchanged"},
        {{"prog", "-o", "first", "-o", "second"}, "-o", false, true, 0, "first"},
        {{"prog", "-o", "-o"}, "-o", false, true, 0, "-o"},
        {{"prog", "x"}, "prog", false, true, 0, "x"},    // the program's name is searched too
        {{"prog", "-\xc9", "v"}, "-\xe9", true, false, -11, "unchanged"},    // only A-Z fold
        {{"prog", "-o", ""}, "-o", false, true, 0, ""},
    };
    for (const Row& row : rows) {
        kvGetArguments() = row.store;
        EXPECT_EQ(row.has, kvHasArgument(row.option, row.ignoreCase)) << row.option << " " << row.store.size();
        std::string value = "unchanged";
        EXPECT_EQ(row.result, kvGetArgumentValue(row.option, value, row.ignoreCase)) << row.option;
        EXPECT_EQ(row.value, value) << row.option << " " << row.store.size();
    }
}

TEST_F(Arguments, FilterValuesSetTheMask)
{
    struct Row {
        const char* value;
        std::uint32_t mask;
    };
    const Row rows[] = {
        {"disable", 0},
        {"DISABLE", 0},
        {"enable", 0xFFFFFFFFu},
        {"ENABLE", 0xFFFFFFFFu},
        {"ew", 40},
        {"Disable", 72},    // not the word: its letters i and e count
        {"EW", 0},          // capitals count for nothing
        {"", 0},
        {"cdeitw", 0x7E},
        {"xyz", 0},
        {"eeee", 8},
        {"enabled", 10},    // not the word either: e and d give error and debug
    };
    for (const Row& row : rows) {
        kvLogLevelMask = kvLogLevelMaskInitial;
        parseLogFilter(row.value);
        EXPECT_EQ(row.mask, kvLogLevelMask) << '"' << row.value << '"';
    }
}

TEST_F(Arguments, FilterScanAppliesEveryOptionInTurn)
{
    struct Row {
        std::vector<std::string> store;
        std::uint32_t mask;
    };
    const Row rows[] = {
        {{"prog", "-logfilter", "ew"}, 40},
        {{"prog", "-logfilter", "enable", "-logfilter", "c"}, 16},
        {{"prog", "-LOGFILTER", "c"}, 0x78},             // the option's name is case-sensitive
        {{"prog", "-logfilter"}, 0x78},                  // last, without a value: ignored
        {{"prog", "-logfilter", "w", "-logfilter"}, 32},
        {{"-logfilter", "c"}, 0x78},                     // the program's name is skipped
        // The value is taken as it stands (i, t and e of "-logfilter"); the walk goes on after it.
        {{"prog", "-logfilter", "-logfilter", "e"}, 76},
        {{"prog", "x", "-logfilter", "disable", "y"}, 0},
    };
    for (const Row& row : rows) {
        kvGetArguments() = row.store;
        kvLogLevelMask = kvLogLevelMaskInitial;
        kvApplyLogFilterArguments();
        EXPECT_EQ(row.mask, kvLogLevelMask) << row.store.size() << " " << row.store.back();
    }
}

} // namespace
