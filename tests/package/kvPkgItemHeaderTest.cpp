// Package item header and markers: marker values, the header parser's bounds, totals and type tests.
#include "package/kvPkgItemHeader.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace KV::kvnPkg;

namespace {

std::string littleEndian(std::uint32_t value)
{
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    return bytes;
}

std::string item(bool withMarker, std::uint32_t id, std::uint32_t length, const std::string& rest)
{
    return (withMarker ? kvPkgMarker(kvPkgMarkerKindItem) : std::string()) + littleEndian(id) +
           littleEndian(length) + rest;
}

} // namespace

// Readers of earlier output depend on these exact bytes: a change here breaks every existing package.
TEST(PkgMarkerTest, MarkersKeepTheirValuesAcrossBuilds)
{
    EXPECT_EQ(kvPkgMarker(0), std::string("\xfc\xe5\x69\x4e\xb0\x85\x35\x77", 8));
    EXPECT_EQ(kvPkgMarker(1), std::string("\x4a\x50\x73\xe9\xce\x91\xc3\x5d", 8));
    EXPECT_EQ(kvPkgMarker(2), std::string("\xd8\xe8\x9b\x14\xbf\x61\xc4\x04", 8));
}

TEST(PkgMarkerTest, MarkersAreDistinctEightBytesWithoutZero)
{
    std::set<std::string> seen;
    for (int kind = 0; kind <= 2; ++kind) {
        const std::string marker = kvPkgMarker(kind);
        ASSERT_EQ(marker.size(), 8u) << kind;
        EXPECT_EQ(marker.find('\0'), std::string::npos) << kind;
        seen.insert(marker);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(kvPkgMarker(-1).empty());
    EXPECT_TRUE(kvPkgMarker(3).empty());
}

TEST(PkgMarkerTest, DetectFindsKindOnlyAtTheStart)
{
    struct Case {
        std::string data;
        int result;
        int kind;
    };
    const Case cases[] = {
        {kvPkgMarker(0).substr(0, 7), -1, 99},
        {kvPkgMarker(1), 0, 1},
        {kvPkgMarker(0) + std::string("\x13\x99\x00random", 9), 0, 0},
        {kvPkgMarker(2) + "x", 0, 2},
        {"x" + kvPkgMarker(1), -1, 99},
        {std::string(8, '\0'), -1, 99},
        {std::string(), -1, 99},
    };
    for (const Case& testCase : cases) {
        int kind = 99;
        EXPECT_EQ(kvDetectPkgMarker(testCase.data, kind), testCase.result);
        EXPECT_EQ(kind, testCase.kind);
    }
}

TEST(PkgMarkerTest, KindTestsAnswerOnlyTheirKind)
{
    for (int kind = 0; kind <= 2; ++kind) {
        const std::string data = kvPkgMarker(kind) + "payload";
        EXPECT_EQ(kvIsPkgMarkerKind0(data), kind == 0);
        EXPECT_EQ(kvIsPkgMarkerKind1(data), kind == 1);
        EXPECT_EQ(kvIsPkgMarkerKind2(data), kind == 2);
    }
    EXPECT_FALSE(kvIsPkgMarkerKind0("short"));
}

TEST(PkgItemHeaderTest, ParseChecksEveryBound)
{
    struct Case {
        const char* name;
        bool withMarker;
        std::string data;
        int result;
        std::uint32_t id;
        std::uint32_t length;
        std::uint32_t headerSize;
    };
    const std::uint32_t untouched = 0xDEADBEEF;
    const Case cases[] = {
        {"marker, empty payload", true, item(true, 7, 0, ""), 0, 7, 0, 16},
        {"marker, length 1 but no payload", true, item(true, 7, 1, ""), -1, 7, 1, 16},
        {"marker, payload and extra bytes", true, item(true, 4, 2, "abcd"), 0, 4, 2, 16},
        {"no marker, exact payload", false, item(false, 1, 3, "xyz"), 0, 1, 3, 8},
        {"no marker, 7 bytes", false, item(false, 9, 0, "").substr(0, 7), -1, 9, 0, 8},
        {"no marker, 3 bytes", false, "abc", -1, untouched, 0, 8},
        {"marker, 11 bytes", true, item(true, 5, 0, "").substr(0, 11), -1, untouched, 0, 16},
        {"all bits of the length set", false, item(false, 1, 0xFFFFFFFF, std::string(64, 'x')), -1, 1,
         0xFFFFFFFF, 8},
        {"empty", false, "", -1, untouched, 0, 8},
    };
    for (const Case& testCase : cases) {
        std::uint32_t id = untouched;
        std::uint32_t length = untouched;
        std::uint32_t headerSize = untouched;
        EXPECT_EQ(kvParsePkgItemHeader(testCase.withMarker, testCase.data, id, length, headerSize),
                  testCase.result)
            << testCase.name;
        EXPECT_EQ(id, testCase.id) << testCase.name;
        EXPECT_EQ(length, testCase.length) << testCase.name;
        EXPECT_EQ(headerSize, testCase.headerSize) << testCase.name;
    }
}

TEST(PkgItemHeaderTest, TotalSizeTellsWhereTheItemEnds)
{
    struct Case {
        bool withMarker;
        std::string data;
        int result;
        std::uint32_t total;
    };
    const Case cases[] = {
        {true, item(true, 0, 2, "abcd"), 0, 18},
        {false, item(false, 0, 4, "abcd"), 0, 12},
        {false, item(false, 0, 5, "abcd"), -1, 0},
        {true, item(true, 0, 0, "").substr(0, 15), -1, 0},
        {false, item(false, 0, 0xFFFFFFFF, "abcd"), -1, 0},
    };
    for (const Case& testCase : cases) {
        std::uint32_t total = 12345;
        EXPECT_EQ(kvPkgItemTotalSize(testCase.withMarker, testCase.data, total), testCase.result);
        EXPECT_EQ(total, testCase.total);
    }
}

TEST(PkgItemHeaderTest, TypeNeedsOnlyTheIdentifier)
{
    std::uint32_t type = 0;
    EXPECT_EQ(kvReadPkgItemType(false, littleEndian(11), type), 0);
    EXPECT_EQ(type, 11u);
    type = 77;
    EXPECT_EQ(kvReadPkgItemType(false, "abc", type), -1);
    EXPECT_EQ(type, 77u);
    EXPECT_EQ(kvReadPkgItemType(true, kvPkgMarker(1) + "abc", type), -1);
    EXPECT_EQ(kvReadPkgItemType(true, item(true, 3, 9, ""), type), 0);
    EXPECT_EQ(type, 3u);
}

TEST(PkgItemHeaderTest, EachTypeTestAcceptsOnlyItsId)
{
    using TypeTest = bool (*)(bool, const std::string&);
    const TypeTest tests[16] = {kvIsPkgItemType0,  kvIsPkgItemType1,  kvIsPkgItemType2,  kvIsPkgItemType3,
                                kvIsPkgItemType4,  kvIsPkgItemType5,  kvIsPkgItemType6,  kvIsPkgItemType7,
                                kvIsPkgItemType8,  kvIsPkgItemType9,  kvIsPkgItemType10, kvIsPkgItemType11,
                                kvIsPkgItemType12, kvIsPkgItemType13, kvIsPkgItemType14, kvIsPkgItemType15};
    for (std::uint32_t id = 0; id < 17; ++id) {
        const std::string withMarker = item(true, id, 0, "");
        const std::string withoutMarker = item(false, id, 0, "");
        for (std::uint32_t test = 0; test < 16; ++test) {
            EXPECT_EQ(tests[test](true, withMarker), id == test) << id << " " << test;
            EXPECT_EQ(tests[test](false, withoutMarker), id == test) << id << " " << test;
        }
    }
    EXPECT_FALSE(kvIsPkgItemType0(false, "ab"));
}

TEST(PkgItemHeaderTest, AppendWritesMarkerIdAndLengthLittleEndian)
{
    std::string output = "front";
    ASSERT_EQ(kvAppendPkgItemHeader(output, true, 2, 0x04030201, 0x0A0B0C0D), 0);
    EXPECT_EQ(output, "front" + kvPkgMarker(2) + std::string("\x01\x02\x03\x04\x0D\x0C\x0B\x0A", 8));
    output.clear();
    ASSERT_EQ(kvAppendPkgItemHeader(output, false, 0, 1, 0), 0);
    EXPECT_EQ(output, std::string("\x01\0\0\0\0\0\0\0", 8));
}

TEST(PkgItemHeaderTest, AppendRefusesLengthBeyondThirtyTwoBits)
{
    std::string output = "keep";
    EXPECT_EQ(kvAppendPkgItemHeader(output, true, 0, 1, 0x100000000ull), -1);
    EXPECT_EQ(kvAppendPkgItemHeader(output, true, 3, 1, 5), -1);
    EXPECT_EQ(output, "keep");
    EXPECT_EQ(kvAppendPkgItemHeader(output, false, 0, 1, 0xFFFFFFFFull), 0);
    EXPECT_EQ(output.substr(8), "\xFF\xFF\xFF\xFF");
}
