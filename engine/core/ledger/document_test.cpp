#include "engine/core/ledger/document.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace morvik::engine::ledger {
namespace {

DocumentScan scan(std::string_view utf8) { return scan_document(std::string(utf8)); }

TEST(LedgerDocumentScan, InlineCommentsAreDeletedFromSettledContent) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<std::string> contents;  // per line
    std::size_t comments;
    std::vector<std::size_t> unclosed;  // lines
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a comment inside a line", "A <!-- x --> B", {"A  B"}, 1, {}},
           {"a comment across the lines of one paragraph", "A <!-- x\ny --> B", {"A ", " B"}, 1, {}},
           {"a second opener inside a comment opens nothing", "x <!-- a <!-- b --> c", {"x  c"}, 1, {}},
           {"a closer beyond the paragraph leaves the opener unclosed",
            "Some note <!-- TODO\n\n### D-020 \xE2\x80\x94 x -->",
            {"Some note <!-- TODO", "", "### D-020 \xE2\x80\x94 x -->"},
            0,
            {0}},
           {"a new list item is no continuation",
            "- **Status:** locked <!--\n- **Holds until:** 2026-01-31 -->",
            {"**Status:** locked <!--", "**Holds until:** 2026-01-31 -->"},
            0,
            {0}},
           {"a lazy continuation line belongs to the paragraph", "- a <!-- x\nb --> c", {"a ", " c"}, 1, {}},
           {"a block-level comment is a region, not an inline comment",
            "<!-- note -->\nx",
            {"<!-- note -->", "x"},
            0,
            {}},
           {"openers inside code and HTML blocks are not comments",
            "```\n<!-- a -->\n```\n    <!-- b -->\n\n<div>\n<!-- c\n",
            {"```", "<!-- a -->", "```", "    <!-- b -->", "", "<div>", "<!-- c", ""},
            0,
            {}},
           {"two comments on one line", "a<!--1-->b<!--2-->c", {"abc"}, 2, {}},
           {"characters beyond ASCII before, inside and after a comment",
            "> \u00E9 <!-- \U0001F600 --> \u2014 z\n\u3000x",
            {"\u00E9  \u2014 z", "\u3000x"},
            1,
            {}},
       }) {
    const DocumentScan doc = scan(c.text);
    ASSERT_EQ(doc.lines.size(), c.contents.size()) << c.name;
    for (std::size_t k = 0; k < doc.lines.size(); ++k)
      EXPECT_EQ(std::string(doc.lines[k].content()), c.contents[k]) << c.name;
    std::size_t comments = 0;  // inline ones: they start on a line that is not inert
    for (const InertRegion& r : doc.regions) {
      const auto line = std::find_if(doc.lines.begin(), doc.lines.end(),
                                     [&](const DocumentLine& l) { return l.start <= r.start && r.start < l.end; });
      if (r.kind == "html-comment" && !line->inert()) ++comments;
    }
    EXPECT_EQ(comments, c.comments) << c.name;
    std::vector<std::size_t> unclosed;
    for (const UnclosedComment& u : doc.unclosed_comments) unclosed.push_back(u.line);
    EXPECT_EQ(unclosed, c.unclosed) << c.name;
  }
}

TEST(LedgerDocumentScan, CommentRegionsAreSortedAmongBlockRegions) {
  const DocumentScan doc = scan("a <!-- x --> b\n\n```\nc\n```\nd <!-- y --> e");
  ASSERT_EQ(doc.regions.size(), 3u);
  EXPECT_EQ(doc.regions[0].kind, "html-comment");
  EXPECT_EQ(doc.regions[0].start, 2u);
  EXPECT_EQ(doc.regions[0].end, 12u);
  EXPECT_EQ(doc.regions[1].kind, "fenced-code");
  EXPECT_EQ(doc.regions[2].kind, "html-comment");
  EXPECT_EQ(doc.regions[2].start, 28u);
}

TEST(LedgerDocumentScan, HeadingsReadWithoutTheirComments) {
  struct Case {
    std::string_view document;
    std::string_view heading;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"# Title <!-- hidden -->", "Title"},
           {"# <!-- all -->", ""},
           {"Intro <!-- x -->\n===", "Intro"},
           {"A <!-- x\ny --> B\n---", "A B"},
       }) {
    const DocumentScan doc = scan(c.document);
    ASSERT_EQ(doc.headings.size(), 1u) << c.document;
    EXPECT_EQ(to_utf8(doc.headings[0].text), c.heading) << c.document;
  }
  EXPECT_EQ(to_utf8(scan("Intro <!-- x -->\n===").headings[0].raw_text), "Intro ");
  // An inert heading carries the cause of its first inert line.
  const DocumentScan fenced = scan("~~~\n# Inside\n~~~\n# Outside");
  ASSERT_EQ(fenced.headings.size(), 1u);
  EXPECT_FALSE(fenced.headings[0].inert);
  const DocumentScan front = scan("---\ntitle\n---\n");
  ASSERT_EQ(front.headings.size(), 1u);
  ASSERT_TRUE(front.headings[0].inert);
  EXPECT_EQ(front.headings[0].inert->kind, "front-matter");
}

// What a heading says (its raw text) and what readers match (collapsed and trimmed), for headings
// whose text already reads as matched and for those where only collapsing or trimming changes it.
TEST(LedgerDocumentScan, HeadingTextsRawAndCollapsed) {
  struct Case {
    std::string_view document;
    std::string_view raw;
    std::string_view text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"### D-1 \xE2\x80\x94 t\xC3\xA9 ###", "D-1 \xE2\x80\x94 t\xC3\xA9", "D-1 \xE2\x80\x94 t\xC3\xA9"},
           {"# a\t\tb", "a\t\tb", "a b"},
           {"# a  b #", "a  b", "a b"},
           {"# a\xC2\xA0\xC2\xA0"
            "b",
            "a\xC2\xA0\xC2\xA0"
            "b",
            "a\xC2\xA0\xC2\xA0"
            "b"},
           {"#  \xC2\xA0x\xE3\x80\x80 ", "x", "x"},
           {"# x\xE2\x80\x83\xE2\x80\x83y", "x\xE2\x80\x83\xE2\x80\x83y", "x\xE2\x80\x83\xE2\x80\x83y"},
           {"# x <!-- c --> y", "x  y", "x y"},
           {"# <!-- c -->\xC2\xA0x", "x", "x"},
           {"#", "", ""},
           {"> ## q  r", "q  r", "q r"},
           {"a\tb\n c\n===", "a\tb\n c", "a b c"},
       }) {
    const DocumentScan doc = scan(c.document);
    ASSERT_EQ(doc.headings.size(), 1u) << c.document;
    EXPECT_EQ(to_utf8(doc.headings[0].raw_text), c.raw) << c.document;
    EXPECT_EQ(to_utf8(doc.headings[0].text), c.text) << c.document;
  }
}

TEST(LedgerDocumentScan, VisibleLinesLeaveOutInertLinesWhole) {
  const DocumentScan doc = scan("a\n```\ncode\n```\nb <!-- c --> d\n<!--\nhidden\n-->\ne\n~~~\nf");
  std::vector<std::string> shown;
  for (const DocumentLine& line : visible_lines(doc)) shown.emplace_back(line.content());
  EXPECT_EQ(shown, (std::vector<std::string>{"a", "b  d", "e"}));
}

TEST(LedgerDocumentScan, SpanHelpers) {
  const HtmlComment comments[] = {{2, 5}, {8, 20}};
  EXPECT_EQ(without_spans("abcdefghij", 0, comments), "abfgh");
  EXPECT_EQ(without_spans("xyz", 10, comments), "");
  EXPECT_EQ(without_spans("xyz", 30, comments), "xyz");
  EXPECT_EQ(find_chars("abcabc", "bc", 2), 4u);
  EXPECT_FALSE(find_chars("abc", "", 0));
  EXPECT_FALSE(find_chars("ab", "abc", 0));
}

}  // namespace
}  // namespace morvik::engine::ledger
