// Store methods: the item layout written by serialize, load and unpack, and who owns the payload buffer.
#include "package/kvPkgStoreMethodInlined.h"

#include "package/kvPkgItemHeader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace KV {
namespace kvnPkg {
namespace {

using kvnPkgStore::kvnPkgStoreMethod::kvcPkgStoreMethodPrototype;
using kvnPkgStore::kvnPkgStoreMethodInlined::kvcPkgStoreMethodInlined;

std::string le32(std::uint32_t value)
{
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
}

// A store method of another type whose marker kind the test chooses.
class TypedMethod : public kvcPkgStoreMethodInlined {
public:
    explicit TypedMethod(int kind) : kind_(kind) {}
    int markerKind() const override { return kind_; }
    std::uint32_t typeId() const override { return 9; }

private:
    int kind_;
};

TEST(PkgStoreMethod, InlinedItemLayoutAndRoundTrip)
{
    kvcPkgStoreMethodInlined writer;
    writer.setContent("ab");
    ASSERT_EQ(writer.create(), 0);
    std::string item = "front";
    ASSERT_EQ(writer.serialize(true, item), 0);
    EXPECT_EQ(item, "front" + kvPkgMarker(kvPkgMarkerKindItem) + le32(0) + le32(2) + "ab");

    kvcPkgStoreMethodInlined reader;
    ASSERT_EQ(reader.load(true, item.substr(5)), 0);
    ASSERT_EQ(reader.unpack(), 0);
    std::string content;
    reader.getContent(content);
    EXPECT_EQ(content, "ab");

    std::string withoutMarker;
    ASSERT_EQ(writer.serialize(false, withoutMarker), 0);
    EXPECT_EQ(withoutMarker, le32(0) + le32(2) + "ab");
}

TEST(PkgStoreMethod, MarkerKindTwoSelectsTheSecondMarkerAndOthersTheFirst)
{
    const struct {
        int kind;
        int marker;
    } cases[] = {{2, kvPkgMarkerKindSecondItem}, {1, kvPkgMarkerKindItem}, {0, kvPkgMarkerKindItem},
                 {7, kvPkgMarkerKindItem}};
    for (const auto& testCase : cases) {
        TypedMethod method(testCase.kind);
        method.setContent("x");
        ASSERT_EQ(method.create(), 0);
        std::string item;
        ASSERT_EQ(method.serialize(true, item), 0);
        EXPECT_EQ(item, kvPkgMarker(testCase.marker) + le32(9) + le32(1) + "x") << testCase.kind;
    }
}

TEST(PkgStoreMethod, SerializeWithoutABufferAppendsAnEmptyHeaderAndFails)
{
    kvcPkgStoreMethodInlined method;
    method.setContent("ignored");
    std::string output = "kept";
    EXPECT_EQ(method.serialize(false, output), -1);
    EXPECT_EQ(output, "kept" + le32(0) + le32(0));
    output.clear();
    EXPECT_EQ(method.serialize(true, output), -1);
    EXPECT_EQ(output.size(), 16u);
}

TEST(PkgStoreMethod, SecondLoadOrCreateFailsAndKeepsTheFirstPayload)
{
    const std::string first = le32(0) + le32(5) + "first";
    const std::string second = le32(0) + le32(6) + "second";
    kvcPkgStoreMethodInlined method;
    ASSERT_EQ(method.load(false, first), 0);
    EXPECT_EQ(method.load(false, second), -1);
    EXPECT_EQ(method.create(), -1);
    ASSERT_EQ(method.unpack(), 0);
    std::string content;
    method.getContent(content);
    EXPECT_EQ(content, "first");

    method.release();
    EXPECT_EQ(method.getBuffer(), nullptr);
    ASSERT_EQ(method.load(false, second), 0);
    ASSERT_EQ(method.unpack(), 0);
    method.getContent(content);
    EXPECT_EQ(content, "second");
}

TEST(PkgStoreMethod, LoadTakesAnItemOfAnyTypeAndIgnoresBytesAfterIt)
{
    kvcPkgStoreMethodInlined method;
    ASSERT_EQ(method.load(true, kvPkgMarker(kvPkgMarkerKindGrip) + le32(7) + le32(3) + "abcXYZ"), 0);
    ASSERT_EQ(method.unpack(), 0);
    std::string content;
    method.getContent(content);
    EXPECT_EQ(content, "abc");
}

TEST(PkgStoreMethod, LoadRefusesItemsWhoseLengthsPointPastTheData)
{
    const struct {
        const char* name;
        bool withMarker;
        std::string item;
    } cases[] = {
        {"Empty", false, ""},
        {"NoLength", false, le32(0)},
        {"LengthPastTheData", false, le32(0) + le32(4) + "abc"},
        {"AllLengthBitsSet", false, le32(0) + le32(0xFFFFFFFFu) + "abc"},
        {"MarkerAlone", true, kvPkgMarker(kvPkgMarkerKindItem)},
        {"MarkerAndShortHeader", true, kvPkgMarker(kvPkgMarkerKindItem) + le32(0) + "\x01"},
    };
    for (const auto& testCase : cases) {
        kvcPkgStoreMethodInlined method;
        EXPECT_EQ(method.load(testCase.withMarker, testCase.item), -1) << testCase.name;
        EXPECT_EQ(method.getBuffer(), nullptr) << testCase.name;
    }
}

TEST(PkgStoreMethod, UnpackWithoutABufferFailsWithAnEmptyContent)
{
    kvcPkgStoreMethodInlined method;
    method.setContent("stale");
    EXPECT_EQ(method.unpack(), -1);
    std::string content = "x";
    method.getContent(content);
    EXPECT_TRUE(content.empty());
}

TEST(PkgStoreMethod, TheObjectOwnsTheBufferItIsGiven)
{
    kvcPkgStoreMethodInlined method;
    ASSERT_EQ(method.create(), 0);
    // The buffer made by create is freed when another one is handed over (the leak check sees it).
    method.setBuffer(std::make_unique<std::string>("given"));
    std::uint32_t length = 99;
    ASSERT_EQ(method.getBufferLength(length), 0);
    EXPECT_EQ(length, 5u);
    std::string appended = ">";
    ASSERT_EQ(method.appendBufferTo(appended), 0);
    EXPECT_EQ(appended, ">given");
    ASSERT_EQ(method.unpack(), 0);

    method.setBuffer(nullptr);
    EXPECT_EQ(method.getBuffer(), nullptr);
    EXPECT_EQ(method.getBufferLength(length), -1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(method.appendBufferTo(appended), -1);
    EXPECT_EQ(appended, ">given");

    // A buffer handed over and never released is freed with the object.
    auto* owned = new kvcPkgStoreMethodInlined;
    owned->setBuffer(std::make_unique<std::string>(1000, 'b'));
    kvcPkgStoreMethodPrototype* asPrototype = owned;
    delete asPrototype;
}

} // namespace
} // namespace kvnPkg
} // namespace KV
