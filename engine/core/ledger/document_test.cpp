#include "engine/core/ledger/document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <tuple>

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

// The document scan splits and scans its text into its own lines; it must describe every line,
// heading and region as the block scan of the split lines does.
void expect_the_block_scans(std::string_view text) {
  const DocumentScan doc = scan(text);
  const std::vector<LedgerLine> lines = split_char_lines(text);
  const BlockScan blocks = scan_blocks(lines, HonourInert::yes);
  ASSERT_EQ(doc.lines.size(), lines.size()) << text;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const DocumentLine& d = doc.lines[k];
    const LedgerBlock& b = blocks.blocks[k];
    EXPECT_EQ(d.start, lines[k].start) << text << " line " << k;
    EXPECT_EQ(d.end, lines[k].end) << text << " line " << k;
    EXPECT_EQ(d.text(), lines[k].text) << text << " line " << k;
    EXPECT_EQ(block_content(d), block_content(lines[k], b)) << text << " line " << k;
    EXPECT_EQ(d.kind, b.kind) << text << " line " << k;
    EXPECT_EQ(d.visibility, b.visibility) << text << " line " << k;
    EXPECT_EQ(d.paragraph_open, b.paragraph_open) << text << " line " << k;
    EXPECT_EQ(d.containers(), blocks.containers(b)) << text << " line " << k;
    const InertCause* cause = blocks.inert(b);
    ASSERT_EQ(d.inert() == nullptr, cause == nullptr) << text << " line " << k;
    if (cause) {
      EXPECT_EQ(d.inert()->detail, cause->detail) << text << " line " << k;
    }
  }
  ASSERT_EQ(doc.headings.size(), blocks.headings.size()) << text;
  for (std::size_t k = 0; k < doc.headings.size(); ++k) {
    const ScanHeading& d = doc.headings[k].heading;
    const ScanHeading& b = blocks.headings[k];
    EXPECT_EQ(d.text, b.text) << text;
    EXPECT_EQ(d.containers, b.containers) << text;
    EXPECT_EQ(std::tuple(d.level, d.start, d.line_index, d.end_line_index, d.kind),
              std::tuple(b.level, b.start, b.line_index, b.end_line_index, b.kind))
        << text;
  }
  std::vector<std::tuple<std::string, std::string, std::size_t, std::size_t, bool>> block_regions, doc_regions;
  for (const InertRegion& r : blocks.regions)
    block_regions.emplace_back(r.kind, r.detail, r.start, r.end, r.unterminated);
  for (const InertRegion& r : doc.regions) {
    if (r.visibility != Visibility::hidden || r.kind != "html-comment" || r.detail != "an HTML comment" ||
        std::ranges::any_of(blocks.regions, [&](const InertRegion& b) { return b.start == r.start; })) {
      doc_regions.emplace_back(r.kind, r.detail, r.start, r.end, r.unterminated);
    }
  }
  EXPECT_EQ(doc_regions, block_regions) << text;
  ASSERT_EQ(doc.front_matter.has_value(), blocks.front_matter.has_value()) << text;
  if (doc.front_matter) {
    EXPECT_EQ(std::tuple(doc.front_matter->closed, doc.front_matter->end_line_index, doc.front_matter->opens_inert,
                         doc.front_matter->ambiguous),
              std::tuple(blocks.front_matter->closed, blocks.front_matter->end_line_index,
                         blocks.front_matter->opens_inert, blocks.front_matter->ambiguous))
        << text;
  }
}

TEST(LedgerDocumentScan, LinesHeadingsAndRegionsAreTheBlockScans) {
  for (const std::string_view text : std::initializer_list<std::string_view>{
           "",
           "# Decisions\n\n### D-001 \xE2\x80\x94 x\n\n- **Status:** locked \xE2\x80\x94 note\n- b\n",
           "---\ntitle: x\n---\n...\n# after",
           "---\n```\n---\nx\n```\ny",
           "---\nnever closed\n# h",
           "Title\r\n===\r\n\r\n> quote\r\n> - item\r\nlazy\r\n\r\n  Setext\n  two\n---\n",
           "[a]: /u\n\nx\n[b]: /v\n===\n",
           "<div>\n# not a heading\n\n# heading\n<!-- a\nb -->\n<!-- open",
           "- a\n\n      code\n  - b\n    # nested\n\n> # quoted\n>\n    indented\n\n```\nunterminated",
           "x <!-- c --> y\n# h <!-- c --> #\r\rz",
       })
    expect_the_block_scans(text);
  // Lists of items as a ledger writes its fields, line after line, beside everything that can end
  // an item, continue it or stand in it: the document scan reads runs of plain items in one step.
  const std::vector<std::string> vocabulary = {
      "- **Status:** locked",
      "- **Warrant:** decided",
      "* star",
      "+ plus",
      "- a",
      "-  two spaces",
      "-\ttab",
      "- ",
      "-",
      "- - -",
      "- * x",
      "- # h",
      "- > q",
      "- 1. one",
      "- `code`",
      "- <b>",
      "- [x]: /u",
      "- \xC3\xA9t\xC3\xA9",
      "- =",
      "- _x",
      "- +",
      "1. one",
      "  - nested",
      "  continued",
      "    code",
      "lazy text",
      "> quote",
      "> - quoted",
      "",
      "",
      "---",
      "===",
      "***",
      "### D-001 \xE2\x80\x94 x",
      "```",
      "<div>",
      "<!-- c -->",
      "text",
      "  ",
      "\t- x",
  };
  std::mt19937 random(20260105);
  std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1), count(1, 14), plain(0, 3);
  for (int round = 0; round < 3000; ++round) {
    std::string doc;
    for (std::size_t n = count(random); n > 0; --n)
      doc += (plain(random) == 0 ? vocabulary[pick(random)] : vocabulary[pick(random) % 7]) + "\n";
    expect_the_block_scans(doc);
    if (::testing::Test::HasFailure()) break;
  }
}

// A ledger long enough to be scanned in pieces reads as one scan of it reads, whatever stands open
// where a piece begins: a paragraph, a list, a quote, regions closed or, from some record on, one
// left open to the end.
TEST(LedgerDocumentScan, ALongDocumentScannedInPiecesIsReadAsOneScanReadsIt) {
  const std::vector<std::string> closed = {
      "```\ncode\n```",
      "~~~ text\nx\n~~~",
      "<div>\nx\n</div>",
      "<!-- a\nb -->",
      "    code",
      "> quote",
      "> - quoted item",
      "- item\n  - nested",
      "1. one\n2. two",
      "paragraph",
      "Setext\n---",
      "<pre>\nx\n</pre>",
      "# H1",
      "#no",
      "* * *",
      "+ plus",
      "> ```\n> x",
      "- ```\n  x\n  ```",
      "[a]: /u",
      "text\n===",
  };
  // Nothing above closes these: a fence of four backticks or tildes closes only at as many.
  const std::vector<std::string> left_open = {"````", "~~~~ text"};
  std::mt19937 random(20260106);
  std::uniform_int_distribution<std::size_t> chance(0, 99);
  for (int round = 0; round < 8; ++round) {
    // Containers met first here, and no more, make the pieces' keys follow in another order.
    std::string doc = "# Decisions\n\n> quoted\n> - a list in it\n\n1. one\n   - two\n";
    // In odd rounds a fence is left open at a record, open where a piece begins, and in some of
    // them it closes before the next piece does (the pieces begin about a third and two thirds in).
    constexpr std::array<std::size_t, 4> k_opened{1000, 1000, 2500, 3000}, k_closed{0, 2000, 0, 3600};
    const std::size_t open_at = round % 2 == 0 ? 0 : k_opened[round / 2];
    const std::size_t close_at = round % 2 == 0 ? 0 : k_closed[round / 2];
    const std::string& fence = left_open[round / 2 % left_open.size()];
    for (std::size_t n = 1; n <= 5000; ++n) {
      // Mostly a blank line parts a record from what stands before it; now and then nothing does.
      doc += chance(random) < 90 ? "\n" : "";
      doc += "### D-" + std::to_string(n) + " \xE2\x80\x94 a record\n\n- **Status:** locked\n";
      doc += "- **Warrant:** decided\n- **Recorded by:** Ana \xE2\x80\x94 **Standing:** lead\n";
      if (chance(random) < 10) doc += closed[chance(random) % closed.size()] + "\n";
      if (n == open_at) doc += fence + "\n";
      if (n == close_at) doc += fence.substr(0, 4) + "\n";
    }
    expect_the_block_scans(doc);
    if (::testing::Test::HasFailure()) break;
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
