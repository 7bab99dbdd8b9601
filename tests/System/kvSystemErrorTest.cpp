// Error texts for log lines: the system's text without a line break, empty when it has none.
#include <gtest/gtest.h>

#include <cerrno>

#include "System/kvSystemError.h"

TEST(SystemErrorText, GivesTheSystemsTextInBothWidths)
{
    EXPECT_EQ("No such file or directory", KV::kvSystemErrorText(ENOENT));
    EXPECT_EQ(L"No such file or directory", KV::kvSystemErrorTextWide(ENOENT));
    EXPECT_EQ("Permission denied", KV::kvSystemErrorText(EACCES));
}

TEST(SystemErrorText, CodesWithoutATextGiveEmptyText)
{
    const int codes[] = {-1, 0x12345, 0x7fffffff};
    for (int code : codes) {
        EXPECT_EQ("", KV::kvSystemErrorText(code)) << code;
        EXPECT_EQ(L"", KV::kvSystemErrorTextWide(code)) << code;
    }
}
