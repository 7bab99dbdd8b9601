// Tests of the file-name filter list: its fixed entries and the substring test on paths.
#include "filemanager/kvFileNameFilterList.h"

#include <gtest/gtest.h>

#include <string>

namespace KV {
namespace {

// Pins the filter list's content and order, then runs two path predicates over one table of paths
// and expects the same answer from both. A path counts as filtered when a list entry occurs
// anywhere in it, in a folder name as well as at the end. The caseSensitive flag decides whether
// letter case matters, and the last test shows that folding stops at ASCII.
TEST(FileNameFilterList, HoldsTheTwentyTwoEntriesInOrder)
{
    const std::vector<std::wstring> expected = {
        L".dll", L".svn", L".exe", L".classifier", L".obj", L".bin", L".tdir", L".DS_Store",
        L"haarcascade_frontalface_alt2.xml", L"haarcascade_righteye_2splits.xml",
        L"haarcascade_lefteye_2splits.xml", L".log", L".db", L".wmv", L".avi", L".mpeg", L".mpg", L".mov",
        L".mp4", L".wav", L".ogg", L".asf"};
    EXPECT_EQ(kvGetFileNameFilterList(), expected);
}

struct FilterCase {
    const wchar_t* path;
    bool caseSensitive;
    bool filtered;
};

class FileNameFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FileNameFilter, MatchesEntriesAnywhereInThePath)
{
    EXPECT_EQ(kvIsFilteredPath(GetParam().path, GetParam().caseSensitive), GetParam().filtered);
    // Both functions get the same row and must agree, so a change to the matching rule has to
    // reach both.
    EXPECT_EQ(kvPathContainsListed(GetParam().path, GetParam().caseSensitive), GetParam().filtered);
}

// The entry may sit in the middle: "intro.mp4.bak" holds .mp4, "x.dbase" holds .db and
// "my.binaries" holds .bin. The whole entry is needed, so "haarcascade_lefteye.xml" passes
// unfiltered because the listed name continues with "_2splits". An empty path contains no entry.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileNameFilter,
    ::testing::Values(FilterCase{L"models\\head.OBJ", false, true}, FilterCase{L"models\\head.OBJ", true, false},
                      FilterCase{L"models/head.obj", true, true}, FilterCase{L"video\\intro.mp4", false, true},
                      FilterCase{L"video\\intro.mp4.bak", false, true}, FilterCase{L"data\\readme.txt", false, false},
                      FilterCase{L"D:\\scene\\x.dbase\\y.png", false, true},
                      FilterCase{L"/home/me/my.binaries/scene.xml", false, true},
                      FilterCase{L"eyes/HAARCASCADE_LEFTEYE_2SPLITS.XML", false, true},
                      FilterCase{L"eyes/haarcascade_lefteye.xml", false, false},
                      FilterCase{L"Plugins\\Tracker.Dll", false, true},
                      FilterCase{L"Plugins\\Tracker.Dll", true, false},
                      FilterCase{L"scene/.ds_store", false, true}, FilterCase{L"scene/.ds_store", true, false},
                      FilterCase{L"scene/.DS_Store", true, true},
                      FilterCase{L"sc\u00e8ne/clip.AVI", false, true}, FilterCase{L"sc\u00c8ne/clip.txt", false, false},
                      FilterCase{L"checkout/.svn/entries", false, true}, FilterCase{L"", false, false},
                      FilterCase{L"", true, false}));

TEST(FileNameFilterList, OnlyAsciiLettersAreFolded)
{
    // U+0131 (dotless i) upper-cases to I in Unicode, never here.
    EXPECT_FALSE(kvIsFilteredPath(L"clip.av\u0131", false));
}

} // namespace
} // namespace KV
