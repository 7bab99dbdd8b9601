// Tests of the XML nesting guard: the bound itself, what does not count as a level, and that TinyXML
// parses whatever the guard lets through.
#include "Base/kvXmlGuard.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

namespace {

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

// Taken from the guard itself, so the cases stay exactly at the bound and one above it if the
// bound changes.
const std::size_t kvBound = KV::kvXmlDepthBound;

TEST(kvXmlGuard, NestingUpToTheBoundPassesAndOneLevelMoreIsRefused)
{
    // The rows with quotes hold one level too many, so a scanner that misread them would wrongly
    // accept the text. A quoted > or /> must not end the tag, and the stray quote in "<a x'>" must
    // not swallow the tags after it. Siblings, comments and CDATA add no depth.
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
        {"a quote that opens no value", kvNested(kvBound + 1, "<a x'>", "</a>"), false},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(KV::kvIsXmlDepthWithinBound(testCase.text), testCase.accepted) << testCase.name;
}

TEST(kvXmlGuard, WhatPassesParsesToItsDepth)
{
    const std::string text = kvNested(kvBound, "<a k='v'>", "</a>");
    // An assertion rather than an expectation, so that the parser is not given a text that the
    // guard refused.
    ASSERT_TRUE(KV::kvIsXmlDepthWithinBound(text));
    TiXmlDocument document;
    document.Parse(text.c_str());
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    std::size_t depth = 0;
    // Each element has a single child element, so following the first child down counts the
    // levels.
    for (const TiXmlElement* element = document.FirstChildElement(); element; element = element->FirstChildElement())
        ++depth;
    EXPECT_EQ(depth, kvBound);
}

} // namespace
