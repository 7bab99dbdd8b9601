// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kvPlatformFileSystem.h"

namespace KV { namespace kvnTest {

// Fixture that gives each test a new, uniquely named folder and deletes it afterwards. The same
// folder is kept in two forms: wide text for the functions under test, and a native path for
// preparing and checking entries through the standard library, independently of those functions.
class kvcTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If this fails, set-up ends here and the test body is not run.
        ASSERT_TRUE(kvnPlatform::kvCreateUniqueTempFolder(L"kvPlatformTest", folder_));
        // Each wide character is narrowed to one byte, which fits names that hold one byte per
        // wide character.
        nativeFolder_ = std::filesystem::path(std::string(folder_.begin(), folder_.end()));
    }

    void TearDown() override
    {
        std::error_code ignored;
        // A test may have taken rights away from the folder, and without them its entries could
        // not be listed or removed. Errors are ignored so that cleaning up does not throw.
        std::filesystem::permissions(nativeFolder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(nativeFolder_, ignored);
    }

    // Wide path of an entry under the folder.
    std::wstring path(const std::wstring& relative) const { return folder_ + relative; }

    std::filesystem::path native(const std::string& relative) const { return nativeFolder_ / relative; }

    void writeFile(const std::string& relative, const std::string& bytes) const
    {
        // Parent folders are made on demand, so a test can write a/b/file.txt straight away.
        std::filesystem::create_directories(native(relative).parent_path());
        std::ofstream file(native(relative), std::ios::binary);
        file << bytes;
    }

    std::string readFile(const std::string& relative) const
    {
        std::ifstream file(native(relative), std::ios::binary);
        // A missing file also gives an empty string, so an empty result alone does not prove that
        // the file exists.
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Ends in a separator, which path() relies on when it appends a name directly.
    std::wstring folder_;
    std::filesystem::path nativeFolder_;
};

} }
