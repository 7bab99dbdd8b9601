// Tests of the XML nesting guard: the bound itself, TinyXML's own reading of the constructs that hide
// or open levels, the guarded parse, and a comparison with the trees TinyXML builds.
#include "Base/kvXmlGuard.h"

#include "Base/kvXmlTreeDepth.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <random>
#include <string>
#include <utility>

namespace {

using KV::kvXmlEncoding;
using KV::kvXmlParseResult;

// depth nested copies of open and close around inner.
std::string kvNested(std::size_t depth, const std::string& open, const std::string& close,
                     const std::string& inner = std::string())
{
    // An empty close leaves the elements unclosed, which is how the cases below build texts of
    // opening tags alone.
    std::string text;
    for (std::size_t level = 0; level < depth; ++level)
        text += open;
    text += inner;
    for (std::size_t level = 0; level < depth; ++level)
        text += close;
    return text;
}

std::string kvRepeated(std::size_t count, const std::string& piece)
{
    return kvNested(count, piece, "");
}

// Taken from the guard itself, so the cases stay exactly at the bound and one above it if the
// bound changes.
const std::size_t kvBound = KV::kvXmlDepthBound;

// The depth of the tree TinyXML builds from the text (a broken text keeps what was read). The zero
// bytes after it keep TinyXML from reading past it.
std::size_t kvTinyXmlDepth(const std::string& text, kvXmlEncoding encoding)
{
    const std::string padded = text + std::string(4, '\0');
    TiXmlDocument document;
    document.Parse(padded.c_str(), nullptr,
                   encoding == kvXmlEncoding::detected ? TIXML_DEFAULT_ENCODING : TIXML_ENCODING_LEGACY);
    return KV::kvnTest::kvXmlTreeDepth(document);
}

TEST(kvXmlGuard, NestingUpToTheBoundPassesAndOneLevelMoreIsRefused)
{
    struct {
        const char* name;
        std::string text;
        bool accepted;
    } const cases[] = {
        {"empty", "", true},
        {"at the bound", kvNested(kvBound, "<a>", "</a>"), true},
        {"one over", kvNested(kvBound + 1, "<a>", "</a>"), false},
        {"attributes with quotes", kvNested(kvBound + 1, "<e x='>' y = \"/>\">", "</e>"), false},
        {"unclosed", kvNested(kvBound + 1, "<a>", ""), false},
        {"deep file that crashed the parser", kvNested(37000, "<file>", "</file>"), false},
        {"siblings do not add up", kvNested(3 * kvBound, "<a/>", "<b></b>"), true},
        {"declaration and comments", "<?xml version='1.0'?><!-- <a><a> -->" + kvNested(kvBound, "<a>", "</a>"), true},
        {"levels hidden in comments and CDATA",
         kvNested(kvBound, "<a>", "</a>", "<!--" + kvNested(kvBound, "<b>", "") + "--><![CDATA[<c><c>]]>"), true},
        {"a broken attribute ends the parse at its element", kvNested(kvBound + 1, "<a x'>", "</a>"), true},
    };
    for (const auto& testCase : cases) {
        for (const kvXmlEncoding encoding : {kvXmlEncoding::detected, kvXmlEncoding::legacy})
            EXPECT_EQ(KV::kvGetXmlDepth(testCase.text, encoding) <= kvBound, testCase.accepted) << testCase.name;
    }
}

// Texts that TinyXML reads more deeply than a guard of its own rules would: each opens the given
// number of levels for TinyXML.
struct kvBypassCase {
    const char* name;
    std::string (*text)(std::size_t levels);
};

const kvBypassCase kvBypassCases[] = {
    {"byte 0x7F starts a name", [](std::size_t levels) { return "<varnis>" + kvRepeated(levels - 1, "<\x7f>"); }},
    {"bytes from 128 start a name", [](std::size_t levels) { return kvRepeated(levels, "<\xe9t\xe9>"); }},
    {"vertical tab before a quoted value",
     [](std::size_t levels) { return kvRepeated(levels, "<a x=\v\"</a></a>\">"); }},
    {"form feed before a quoted value",
     [](std::size_t levels) { return kvRepeated(levels, "<a x\f=\f'</a></a>'>"); }},
    {"declaration in an element with closing tags in its quotes",
     [](std::size_t levels) { return "<a>" + kvRepeated(levels - 1, "<a><?xml version=\"</a></a>\" ?>"); }},
    {"unknown node at '<:' ends at the first '>'",
     [](std::size_t levels) { return "<: a='>" + kvRepeated(levels, "<b>") + "'>"; }},
    {"'<' before '<' swallows a comment start",
     [](std::size_t levels) { return "<<!-->" + kvRepeated(levels, "<a>"); }},
    {"'<' before '<' swallows a CDATA start",
     [](std::size_t levels) { return "<<![CDATA[" + kvRepeated(levels + 1, "<a>"); }},
    {"a numeric entity reaches over markup to its ';'",
     [](std::size_t levels) { return kvRepeated(levels, "<a>&#x</a>x;"); }},
    {"a UTF-8 lead byte in text steps over a '<'",
     [](std::size_t levels) { return "\xEF\xBB\xBF<r>\xE0<!--" + kvRepeated(levels - 1, "<a>"); }},
};

TEST(kvXmlGuard, ReadsTheConstructsAsTinyXmlDoes)
{
    for (const kvBypassCase& testCase : kvBypassCases) {
        for (const kvXmlEncoding encoding : {kvXmlEncoding::detected, kvXmlEncoding::legacy}) {
            // Shallow enough to let TinyXML show how deep it reads the text (a byte order mark in
            // legacy bytes ends the document at once).
            const std::string shallow = testCase.text(5);
            if (kvTinyXmlDepth(shallow, encoding) != 5)
                continue;
            EXPECT_GE(KV::kvGetXmlDepth(shallow, encoding), 5u) << testCase.name;
            TiXmlDocument document;
            EXPECT_EQ(KV::kvParseXmlText(document, testCase.text(kvBound + 1), encoding), kvXmlParseResult::tooDeep)
                << testCase.name;
            EXPECT_EQ(document.FirstChild(), nullptr) << testCase.name;
        }
    }
}

TEST(kvXmlGuard, EveryConstructOpensItsLevelsForTinyXml)
{
    // The cases above are only meaningful where TinyXML really reads them that deep.
    for (const kvBypassCase& testCase : kvBypassCases)
        EXPECT_EQ(kvTinyXmlDepth(testCase.text(5), kvXmlEncoding::detected), 5u) << testCase.name;
}

// Random mixes of the pieces that decide how TinyXML reads a text, nested a few levels deep.
std::string kvRandomDocument(std::mt19937& generator)
{
    static const char* const pieces[] = {
        "<a>", "</a>", "<b x='1'>", "</b>", "<a/>", "<b y=\"/>\"/>", "<\x7f>", "</\x7f>", "<\xc3\xa9>", "<_>",
        "<:>", "<a:b>", "<!-->", "<!--", "-->", "<![CDATA[", "]]>", "<?xml version=\"", "<?XML encoding='x'",
        "\" ?>", "?>", "<?xml?>", "<?xml encoding='UTF-8'?>", "<?xml encoding='latin'?>", "<!DOCTYPE x>", "<!", "<",
        "<<", ">", "'", "\"", "=", "x=", " ", "\v", "\f", "\t", "\r\n", "&#x", "x;", "&#", "#;", "&#12;", "&amp;",
        "&", ";", "\xEF\xBB\xBF", "\xEF\xBF\xBE", "\xEF", "\xF0", "\xC3", "\xE0", "text", "/", "a", "b", "-", "<a x=\v\"", "</a >", "</ a>",
    };
    const std::size_t pieceCount = sizeof pieces / sizeof pieces[0];
    // Half of the pieces are plain elements, so that the trees grow a few levels deep.
    static const char* const elements[] = {"<a>", "<b x='1'>", "</a>", "</b>"};
    std::uniform_int_distribution<std::size_t> length(1, 40);
    std::uniform_int_distribution<std::size_t> choice(0, pieceCount);
    std::uniform_int_distribution<std::size_t> element(0, 4 * 2 - 1);
    std::string text;
    for (std::size_t count = length(generator); count > 0; --count) {
        const std::size_t plain = element(generator);
        const std::size_t index = choice(generator);
        // One past the last piece stands for a zero byte inside the text.
        if (plain < 4)
            text += elements[plain];
        else
            text += index < pieceCount ? std::string(pieces[index]) : std::string(1, '\0');
    }
    return text;
}

TEST(kvXmlGuard, CountsNeverBelowTheTreeTinyXmlBuilds)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 generator(seed);
        for (int round = 0; round < 5000; ++round) {
            const std::string text = kvRandomDocument(generator);
            for (const kvXmlEncoding encoding : {kvXmlEncoding::detected, kvXmlEncoding::legacy}) {
                const std::size_t treeDepth = kvTinyXmlDepth(text, encoding);
                ASSERT_GE(KV::kvGetXmlDepth(text, encoding), treeDepth)
                    << "seed " << seed << ", round " << round << ": " << testing::PrintToString(text);
            }
        }
    }
}

TEST(kvXmlGuard, WhatPassesParsesToItsDepth)
{
    TiXmlDocument document;
    ASSERT_EQ(KV::kvParseXmlText(document, kvNested(kvBound, "<a k='v'>", "</a>"), kvXmlEncoding::legacy),
              kvXmlParseResult::parsed)
        << document.ErrorDesc();
    EXPECT_EQ(KV::kvnTest::kvXmlTreeDepth(document), kvBound);
    EXPECT_EQ(KV::kvXmlErrorDescription(kvXmlParseResult::parsed, document), "");
}

TEST(kvXmlGuard, ResultsAndDescriptions)
{
    TiXmlDocument broken;
    EXPECT_EQ(KV::kvParseXmlText(broken, "<a><b></a>", kvXmlEncoding::detected), kvXmlParseResult::invalid);
    EXPECT_EQ(KV::kvXmlErrorDescription(kvXmlParseResult::invalid, broken), broken.ErrorDesc());
    TiXmlDocument deep;
    EXPECT_EQ(KV::kvParseXmlFileText(deep, kvNested(kvBound + 1, "<a>", "</a>")), kvXmlParseResult::tooDeep);
    EXPECT_EQ(KV::kvXmlErrorDescription(kvXmlParseResult::tooDeep, deep), "Elements nested more than 256 levels deep.");
}

TEST(kvXmlGuard, FileTextIsReadAsTinyXmlLoadsAFile)
{
    // The text ends at its first zero byte, which a UTF-8 lead byte would otherwise step over.
    TiXmlDocument document;
    EXPECT_EQ(KV::kvParseXmlFileText(document, std::string("\xEF\xBB\xBF<a>\xE0\0<b/></a>", 16)),
              kvXmlParseResult::invalid);
    TiXmlDocument whole;
    EXPECT_EQ(KV::kvParseXmlText(whole, std::string("\xEF\xBB\xBF<a>\xE0\0<b/></a>", 16), kvXmlEncoding::detected),
              kvXmlParseResult::parsed);
    // Line breaks become LF, as TinyXML's own file loading makes them (its text keeps them).
    TiXmlBase::SetCondenseWhiteSpace(false);
    TiXmlDocument kept;
    const kvXmlParseResult keptResult = KV::kvParseXmlFileText(kept, "<a>x\r\ny\rz</a>");
    TiXmlBase::SetCondenseWhiteSpace(true);
    ASSERT_EQ(keptResult, kvXmlParseResult::parsed);
    EXPECT_STREQ(kept.FirstChildElement("a")->GetText(), "x\ny\nz");
}

TEST(kvXmlGuard, TinyXmlReadsNothingPastTheText)
{
    // A UTF-8 lead byte at the end makes TinyXML step over the text's terminating zero. The bytes the
    // string holds past its end are made markup here, so that a read past the end would parse them.
    const std::string documentText = "\xEF\xBB\xBF<a>            \xEF";
    std::string text = documentText + "xx<b/></a>";
    text.resize(documentText.size());
    TiXmlDocument document;
    EXPECT_EQ(KV::kvParseXmlText(document, std::move(text), kvXmlEncoding::detected), kvXmlParseResult::invalid);
    const TiXmlElement* const element = document.FirstChildElement("a");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->FirstChildElement("b"), nullptr);
    // An exactly sized buffer, as a file's contents are read.
    for (const char lead : {'\xC3', '\xEF', '\xF0'}) {
        const std::string exact = std::string(documentText.data(), documentText.size() - 1) + lead;
        TiXmlDocument exactDocument;
        EXPECT_EQ(KV::kvParseXmlFileText(exactDocument, std::string(exact.data(), exact.size())),
                  kvXmlParseResult::invalid);
    }
}

} // namespace
