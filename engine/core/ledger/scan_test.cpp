/*
 * Tests the line split and the block scan by comparing them with hand-written results, with a
 * second way of reading the same text, or with the cmark parser. The usual path is text to
 * split_char_lines, its lines to scan_blocks, and the scan to picture, which flattens it into a
 * string, so a single comparison covers kinds, containers, headings, regions and front matter. The
 * random test at the end instead reduces the scan and the cmark tree to the same map of constructs
 * and compares those. Lines and scans only view their text, so each test keeps the string alive
 * while it reads them.
 */
#include "engine/core/ledger/scan.hpp"

#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>

namespace morvik::engine::ledger {
namespace {

// One line per block ("kind [containers] visibility cause open"), then the headings, the regions
// and the front-matter facts: a golden picture of a scan.
std::string picture(const BlockScan& scan) {
  std::string out;
  for (const LedgerBlock& b : scan.blocks) {
    out += std::string(block_kind_name(b.kind)) + " [" + std::string(scan.containers(b)) + "] " +
           std::string(visibility_name(b.visibility));
    // inert gives null for a line outside every region, so the cause is missing from such a line's
    // entry. The kind is enough here because the detail is printed with the region.
    if (const InertCause* cause = scan.inert(b)) out += " " + cause->kind;
    if (b.paragraph_open) out += " open";
    out += "\n";
  }
  // Line indexes count from 0 and the start is a byte offset of the whole text. `atx1 "H" 3-3 []
  // @17` is a level 1 heading on the fourth line, at top level, whose line begins at byte 17. For
  // a setext heading the two indexes run from the title's first line to the underline.
  for (const ScanHeading& h : scan.headings) {
    out += std::string(h.kind == HeadingKind::atx ? "atx" : "setext") + std::to_string(h.level) + " \"" +
           to_utf8(h.text) + "\" " + std::to_string(h.line_index) + "-" + std::to_string(h.end_line_index) + " [" +
           h.containers + "] @" + std::to_string(h.start) + "\n";
  }
  // The end is exclusive: in "---\ntitle: x\n---\n# H" the front matter covers bytes 0 to 15 and
  // prints as 0-16, so the break after its closing line lies outside.
  for (const InertRegion& r : scan.regions) {
    out += "region " + r.kind + " " + std::to_string(r.start) + "-" + std::to_string(r.end) + " " +
           std::string(visibility_name(r.visibility)) + " \"" + r.detail + "\"\n";
  }
  // The facts exist only if the first line opened front matter, so a missing last line in a
  // picture is itself a checked result. The flags print as 0 or 1, and an opener that was never
  // closed prints end=none.
  if (const auto& f = scan.front_matter) {
    out += "front-matter closed=" + std::to_string(f->closed) +
           " end=" + (f->end_line_index ? std::to_string(*f->end_line_index) : std::string("none")) +
           " opens_inert=" + std::to_string(f->opens_inert) + " ambiguous=" + std::to_string(f->ambiguous) + "\n";
  }
  return out;
}

// The temporary vector from the split selects the overload of scan_blocks that takes the lines
// over. The scan views the caller's bytes, which must live until this call returns; the picture
// owns its own copy.
std::string scan_picture(std::string_view utf8, HonourInert honour = HonourInert::yes) {
  return picture(scan_blocks(split_char_lines(utf8), honour));
}

// Traced for the text below: "a" is byte 0, CR LF takes bytes 1 and 2 as one break, "b" is byte 3,
// CR takes 4, "c" is byte 5 and LF takes 6. The text ends with a break, so a fourth, empty line
// follows at 7-7.
TEST(LedgerLines, BreaksAreLfCrAndCrLfOnly) {
  const std::string text = "a\r\nb\rc\n";
  const auto lines = split_char_lines(text);
  // The assertion is fatal because the loop and the check on lines[1] index into the vector.
  ASSERT_EQ(lines.size(), 4u);
  const std::size_t expected[][2] = {{0, 1}, {3, 4}, {5, 6}, {7, 7}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].start, expected[i][0]);
    EXPECT_EQ(lines[i].end, expected[i][1]);
  }
  EXPECT_EQ(lines[1].text, "b");
  EXPECT_EQ(split_char_lines("").size(), 1u);
  // The line separator, the next-line character, the vertical tab and the form feed all stay
  // inside the line, although some line readers treat them as breaks.
  EXPECT_EQ(split_char_lines("a\u2028b\u0085c\vd\fe").size(), 1u);
}

// The split looks for both breaks sixteen bytes at a time: it must cut where the line-by-line
// reader does, with a break (and a CR LF pair) at every place in and across those blocks.
TEST(LedgerLines, SplitCutsWhereTheLineReaderDoes) {
  // The last two strings hold two breaks each: LF followed by CR is no pair, and in CR CR LF only
  // the last two bytes pair up. Both therefore leave an empty line between the text before and
  // after them.
  for (std::string_view brk : {"\n", "\r", "\r\n", "\n\r", "\r\r\n"}) {
    // With blocks of sixteen bytes, places 0 to 39 cover the whole first and second block and half
    // of the third. A two-byte break at 15 has its CR in one block and its LF in the next.
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text(48, 'x');
      text.replace(at, 0, brk);
      // Every third text also ends with the break, which must give a final empty line; the others
      // end in plain bytes.
      if (at % 3 == 0) text += brk;
      std::vector<std::pair<std::size_t, std::size_t>> expected;
      // for_each_line supplies the expected offsets, so this test pins the agreement of the two
      // readers, not fixed numbers. A change to how either one treats breaks has to be made in
      // both.
      for_each_line(text, [&](std::size_t start, std::size_t end) { expected.emplace_back(start, end); });
      std::vector<std::pair<std::size_t, std::size_t>> actual;
      for (const LedgerLine& line : split_char_lines(text)) {
        EXPECT_EQ(line.text, std::string_view(text).substr(line.start, line.end - line.start));
        actual.emplace_back(line.start, line.end);
      }
      EXPECT_EQ(actual, expected) << "break " << (brk == "\n" ? "LF" : "CR...") << " at " << at;
    }
  }
}

// The count sums sixteen-byte lanes in rounds of at most 255 chunks: texts end in and around
// every place of a chunk, and run past a round's end, with breaks of both kinds and other bytes.
TEST(LedgerLines, BreakBytesAreCountedAcrossChunksAndRounds) {
  // A full round is 255 chunks of 16 bytes, or 4080 bytes. 4079, 4080 and 4081 end just before, at
  // and after that limit, 4096 is one whole chunk past it, and 8161 is one byte past the second
  // round.
  for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 4079u, 4080u, 4081u, 4096u, 8161u, 20000u}) {
    std::string text(size, 'x');
    std::size_t expected = 0;
    for (std::size_t k = 0; k < size; ++k) {
      // The order of the tests decides shared multiples: byte 0 and byte 77 become LF, not CR, and
      // byte 35 is LF, not a vertical tab. The expected count is taken from the byte finally
      // stored, so it holds whichever branch won.
      if (k % 7 == 0)
        text[k] = '\n';
      else if (k % 11 == 0)
        text[k] = '\r';
      else if (k % 13 == 0)
        text[k] = static_cast<char>(0x8D);  // '\r' | 0x80, no break
      else if (k % 5 == 0)
        text[k] = '\v';
      expected += text[k] == '\n' || text[k] == '\r';
    }
    EXPECT_EQ(count_line_break_bytes(text), expected) << size;
    // With LF everywhere, each lane gains one in every chunk and stands at 255, the most a byte
    // can hold, when a full round ends. One more chunk before the sums are taken would wrap it to
    // 0, which the sparser text above would not show.
    EXPECT_EQ(count_line_break_bytes(std::string(size, '\n')), size) << size;
  }
}

// A marker doubled before another byte is ruled out at a glance; the same marker tripled, spaced
// or alone still goes to the full tests.
TEST(LedgerBlockScan, DoubledMarkersBeforeOtherBytesOpenNothing) {
  struct Case {
    std::string_view text;
    std::vector<BlockKind> kinds;
  };
  using enum BlockKind;
  // The expected kinds stand in line order. "==x" stays text but "== " is an underline, as
  // trailing blanks are allowed. "** *" has three stars in all and is a thematic break, while a
  // lone "*" opens an empty list item, whose line counts as blank. "++ x" is text because a bullet
  // is a single marker followed by a blank.
  for (const Case& c : std::initializer_list<Case>{
           {"a\n==x", {paragraph, paragraph}},
           {"a\n--x", {paragraph, paragraph}},
           {"a\n== ", {paragraph, setext_underline}},
           {"a\n--\t", {paragraph, setext_underline}},
           {"a\n--", {paragraph, setext_underline}},
           {"**bold** x\n***\n** *\n*", {paragraph, thematic_break, thematic_break, blank}},
           {"__a__\n_ _ _\n__", {paragraph, thematic_break, paragraph}},
           {"++ x\n+ x", {paragraph, paragraph}},
           {"- **Status:** x\n- **b:** y\n**lazy**", {paragraph, paragraph, paragraph}},
           {"> **q**\n**lazy**", {paragraph, paragraph}},
       }) {
    const BlockScan scan = scan_blocks(split_char_lines(c.text), HonourInert::yes);
    std::vector<BlockKind> kinds;
    for (const LedgerBlock& b : scan.blocks) kinds.push_back(b.kind);
    EXPECT_EQ(kinds, c.kinds) << c.text;
  }
}

// Each picture fixes the whole result for one short document, so a change to one rule may alter
// several lines of it: the blocks, the heading list and the region offsets. The offsets count
// UTF-8 bytes; an em dash takes three. In the unclosed fence case the region 2-20 reaches byte 20
// because it takes in the empty line after the last break.
TEST(LedgerBlockScan, GoldenPictures) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view picture;
  };
  // Columns explain the container keys. In "- **A**" the content begins at column 2; a tab on the
  // next line reaches column 4, so its item nests, with content at 6. A single space reaches only
  // column 1, so that item is a sibling with content at 3. In ">\tx" the tab after the marker runs
  // to column 4, hence quote@4. A gap of six spaces after "-" leaves the content column at 2 and
  // the rest becomes the indentation of code.
  for (const Case& c : std::initializer_list<Case>{
           {"front matter closed, its underline also read as a setext heading", "---\ntitle: x\n---\n# H",
            "thematic-break [] visible-literal front-matter\n"
            "paragraph [] visible-literal front-matter\n"
            "setext-underline [] visible-literal front-matter\n"
            "atx-heading [] governing\n"
            "setext2 \"title: x\" 1-2 [] @4\n"
            "atx1 \"H\" 3-3 [] @17\n"
            "region front-matter 0-16 visible-literal \"YAML front matter\"\n"
            "front-matter closed=1 end=2 opens_inert=0 ambiguous=0\n"},
           {"front matter never closed", "---\nx",
            "thematic-break [] governing\n"
            "paragraph [] governing\n"
            "front-matter closed=0 end=none opens_inert=0 ambiguous=0\n"},
           {"front matter closed by dots and followed by a second delimiter", "---\n...\n---",
            "thematic-break [] visible-literal front-matter\n"
            "paragraph [] visible-literal front-matter\n"
            "setext-underline [] governing\n"
            "setext2 \"...\" 1-2 [] @4\n"
            "region front-matter 0-7 visible-literal \"YAML front matter\"\n"
            "front-matter closed=1 end=1 opens_inert=0 ambiguous=1\n"},
           {"a comment opened inside front matter runs past it", "---\n<!--\n---\nx\n-->",
            "thematic-break [] visible-literal front-matter\n"
            "html [] hidden html-comment\n"
            "html [] hidden html-comment\n"
            "html [] hidden html-comment\n"
            "html [] hidden html-comment\n"
            "region front-matter 0-12 visible-literal \"YAML front matter\"\n"
            "region html-comment 4-18 hidden \"an HTML comment\"\n"
            "front-matter closed=1 end=2 opens_inert=1 ambiguous=0\n"},
           {"a fence never closed", "a\n```\n### D-1 \xE2\x80\x94 x\n",
            "paragraph [] governing\n"
            "fence [] ambiguous fenced-code\n"
            "fenced-code [] ambiguous fenced-code\n"
            "fenced-code [] ambiguous fenced-code\n"
            "region fenced-code 2-20 ambiguous \"a fenced code block, UNTERMINATED, which runs to the end of the "
            "file\"\n"},
           {"a fence closed by a longer run, not by a shorter one or one with text", "```\n``\n``` x\n`````\nz",
            "fence [] visible-non-governing fenced-code\n"
            "fenced-code [] visible-literal fenced-code\n"
            "fenced-code [] visible-literal fenced-code\n"
            "fence [] visible-non-governing fenced-code\n"
            "paragraph [] governing\n"
            "region fenced-code 0-18 visible-literal \"a fenced code block\"\n"},
           {"an HTML block left open on the last line", "<div>",
            "html [] ambiguous html-block\n"
            "region html-block 0-5 ambiguous \"a raw HTML block (<div>), UNTERMINATED, which runs to the end of "
            "the file\"\n"},
           {"an HTML block ends at a blank line that is not part of it", "<div>\nx\n\ny",
            "html [] visible-literal html-block\n"
            "html [] visible-literal html-block\n"
            "blank [] visible-non-governing\n"
            "paragraph [] governing\n"
            "region html-block 0-7 visible-literal \"a raw HTML block (<div>)\"\n"},
           {"a tab reaches past the content column and nests the item", "- **A**\n\t- **B**",
            "paragraph [list@2] governing\n"
            "paragraph [list@2/list@6] governing\n"},
           {"one space does not reach the content column", "- **A**\n - **B**",
            "paragraph [list@2] governing\n"
            "paragraph [list@3] governing\n"},
           {"a lone tag cannot interrupt a paragraph, lazily or not", "- **Status:** locked\n<em>",
            "paragraph [list@2] governing\n"
            "paragraph [list@2] governing open\n"},
           {"a definition-only title is no heading", "[a]: /b\n===",
            "paragraph [] governing\n"
            "paragraph [] governing open\n"},
           {"indented text continues a paragraph; after a blank it is code", "x\n    code\n\n    code\n\n    more\n\nz",
            "paragraph [] governing\n"
            "paragraph [] governing open\n"
            "blank [] visible-non-governing\n"
            "indented-code [] visible-literal indented-code\n"
            "blank [] visible-non-governing\n"
            "indented-code [] visible-literal indented-code\n"
            "blank [] visible-non-governing\n"
            "paragraph [] governing\n"
            "region indented-code 12-30 visible-literal \"an indented code block\"\n"},
           {"quotes, nested lists and headings inside containers",
            "> ### D-014 \xE2\x80\x94 x\n> - a\n>   - b\nlazy\n- ### D-2 \xE2\x80\x94 y\n1. one\n2. two",
            "atx-heading [quote@2] governing\n"
            "paragraph [quote@2/list@4] governing\n"
            "paragraph [quote@2/list@4/list@6] governing\n"
            "paragraph [quote@2/list@4/list@6] governing open\n"
            "atx-heading [list@2] governing\n"
            "paragraph [list@3] governing\n"
            "paragraph [list@3] governing\n"
            "atx3 \"D-014 \xE2\x80\x94 x\" 0-0 [quote@2] @0\n"
            "atx3 \"D-2 \xE2\x80\x94 y\" 4-4 [list@2] @37\n"},
           {"a tab after a quote marker is consumed whole", ">\tx\n>\t    y",
            "paragraph [quote@4] governing\n"
            "paragraph [quote@4] governing open\n"},
           {"an empty item continues across blank lines", "-\n\n  x\n",
            "blank [list@2] visible-non-governing\n"
            "blank [list@2] visible-non-governing\n"
            "paragraph [list@2] governing\n"
            "blank [list@2] visible-non-governing\n"},
           {"a wide gap after the marker makes indented code in the item", "-      code",
            "indented-code [list@2] visible-literal indented-code\n"
            "region indented-code 0-11 visible-literal \"an indented code block\"\n"},
           {"a setext title spans its paragraph and keeps only what follows definitions",
            "[a]: /u\nTitle  one\ntwo\n---",
            "paragraph [] governing\n"
            "paragraph [] governing open\n"
            "paragraph [] governing open\n"
            "setext-underline [] governing\n"
            "setext2 \"Title one two\" 0-3 [] @0\n"},
           {"comments, declarations and raw text blocks",
            "<!-- a -->\n<!DOCTYPE x>\n<script>\nx\n</script>\n<pre>\n\n</pre>",
            "html [] hidden html-comment\n"
            "html [] hidden html-block\n"
            "html [] hidden html-block\n"
            "html [] hidden html-block\n"
            "html [] hidden html-block\n"
            "html [] visible-literal html-block\n"
            "html [] visible-literal html-block\n"
            "html [] visible-literal html-block\n"
            "region html-comment 0-10 hidden \"an HTML comment\"\n"
            "region html-block 11-23 hidden \"an HTML declaration\"\n"
            "region html-block 24-44 hidden \"a raw HTML block (<script>)\"\n"
            "region html-block 45-58 visible-literal \"a raw HTML block (<pre>)\"\n"},
       }) {
    // The case's name goes into the failure message, since the text alone does not tell which rule
    // the case is about.
    EXPECT_EQ(scan_picture(c.text), c.picture) << c.name;
  }
}

// Where each line's content starts, as offsets into the text: with the picture, all a scan says
// of its lines.
std::string content_starts(const BlockScan& scan) {
  std::string out = "content:";
  // The offsets count from the start of the text, not of the line. In the first case below, the
  // Status line starts at byte 21 and its content at 23, after the two bytes of the list marker.
  for (const LedgerBlock& b : scan.blocks) out += " " + std::to_string(b.content_start);
  return out + "\n";
}

// Characters beyond ASCII next to the markers the scan decides by (a no-break space or an
// ideographic space is no indentation, an em dash is no list marker or underline), mixed with the
// usual ledger lines, tabs, lazy continuation, code after a list item, quoted headings, setext
// underlines, fences and comments opened and closed on a line.
TEST(LedgerBlockScan, CharactersBeyondAsciiNeverStandForMarkers) {
  struct Case {
    std::string_view text;
    // The picture with the line from content_starts appended, in the order the check below joins
    // them.
    std::string_view picture;
  };
  // In "  # h é #" followed by a no-break space, the last # is not taken as a closing sequence and
  // stays in the heading's text, while the no-break space itself is left out. An em space right
  // after # makes no heading at all. In the nested list, two spaces and a tab reach column 4, past
  // the content column 3, so the inner item opens there with its content at column 6.
  for (const Case& c : std::initializer_list<Case>{
           {"### D-1 \xE2\x80\x94 t\xC3\xA9 ###\n\n- **Status:** locked \xE2\x80\x94 note\n- **Now held:** x\n",
            "atx-heading [] governing\n"
            "blank [] visible-non-governing\n"
            "paragraph [list@2] governing\n"
            "paragraph [list@2] governing\n"
            "blank [list@2] visible-non-governing\n"
            "atx3 \"D-1 \xE2\x80\x94 t\xC3\xA9\" 0-0 [] @0\n"
            "content: 0 20 23 53 69\n"},
           {"###\xC2\xA0"
            "D-1\n-\xC2\xA0item\n\xE2\x80\x94 item\n1.\xC2\xA0one",
            "paragraph [] governing\n"
            "paragraph [] governing open\n"
            "paragraph [] governing open\n"
            "paragraph [] governing open\n"
            "content: 0 9 17 26\n"},
           {"\xE3\x80\x80   code\n\n\xC2\xA0   code\n\n    c\xC3\xB6"
            "de\n\t\xC3\xA9",
            "paragraph [] governing\n"
            "blank [] visible-non-governing\n"
            "paragraph [] governing\n"
            "blank [] visible-non-governing\n"
            "indented-code [] visible-literal indented-code\n"
            "indented-code [] visible-literal indented-code\n"
            "region indented-code 23-36 visible-literal \"an indented code block\"\n"
            "content: 0 11 12 22 23 33\n"},
           {"> ### D-1 \xE2\x80\x94 quoted\n> - **Label:** v\xC3\xA4lue\nlazy \xE2\x80\x94 line\n>\t\xC3\xA9",
            "atx-heading [quote@2] governing\n"
            "paragraph [quote@2/list@4] governing\n"
            "paragraph [quote@2/list@4] governing open\n"
            "paragraph [quote@2/list@4] governing open\n"
            "atx3 \"D-1 \xE2\x80\x94 quoted\" 0-0 [quote@2] @0\n"
            "content: 2 25 43 59\n"},
           {"- **Status:** locked \xE2\x80\x94 note\n\n      code \xE2\x80\x94 x\n\tcode2 \xC3\xA9\n  back \xC3\xA9",
            "paragraph [list@2] governing\n"
            "blank [list@2] visible-non-governing\n"
            "indented-code [list@2] visible-literal indented-code\n"
            "paragraph [list@2] governing\n"
            "paragraph [list@2] governing open\n"
            "region indented-code 31-47 visible-literal \"an indented code block\"\n"
            "content: 2 30 33 49 60\n"},
           {"Title \xE2\x80\x94 \xC3\xA9\n===\nTitle2 \xC3\xA9\n\xE2\x80\x94--\n  T\xC3\xA9 3\n  ---  ",
            "paragraph [] governing\n"
            "setext-underline [] governing\n"
            "paragraph [] governing\n"
            "paragraph [] governing open\n"
            "paragraph [] governing open\n"
            "setext-underline [] governing\n"
            "setext1 \"Title \xE2\x80\x94 \xC3\xA9\" 0-1 [] @0\n"
            "setext2 \"Title2 \xC3\xA9 \xE2\x80\x94-- T\xC3\xA9 3\" 2-5 [] @17\n"
            "content: 0 13 17 27 33 41\n"},
           {"<!-- \xC3\xA9 -->\n<!-- open \xC3\xA9\nstill\n--> after \xC3\xA9\n\xC3\xA9 <!-- inline -->",
            "html [] hidden html-comment\n"
            "html [] hidden html-comment\n"
            "html [] hidden html-comment\n"
            "html [] hidden html-comment\n"
            "paragraph [] governing\n"
            "region html-comment 0-11 hidden \"an HTML comment\"\n"
            "region html-comment 12-43 hidden \"an HTML comment\"\n"
            "content: 0 12 25 31 44\n"},
           {"```\xC3\xA9\ncode ``` \xC3\xA9\n```\n~~~\n~~~ \xC3\xA9\n  ~~~~ \n\xC3\xA9",
            "fence [] visible-non-governing fenced-code\n"
            "fenced-code [] visible-literal fenced-code\n"
            "fence [] visible-non-governing fenced-code\n"
            "fence [] visible-non-governing fenced-code\n"
            "fenced-code [] visible-literal fenced-code\n"
            "fence [] visible-non-governing fenced-code\n"
            "paragraph [] governing\n"
            "region fenced-code 0-21 visible-literal \"a fenced code block\"\n"
            "region fenced-code 22-40 visible-literal \"a fenced code block\"\n"
            "content: 0 6 18 22 26 33 41\n"},
           {"<div \xC3\xA9>\nx \xC3\xA9\n\n<pr\xC3\xA9>\n<pre \xC3\xA9>\n</pre>",
            "html [] visible-literal html-block\n"
            "html [] visible-literal html-block\n"
            "blank [] visible-non-governing\n"
            "paragraph [] governing\n"
            "html [] visible-literal html-block\n"
            "html [] visible-literal html-block\n"
            "region html-block 0-13 visible-literal \"a raw HTML block (<div \xC3\xA9>)\"\n"
            "region html-block 22-37 visible-literal \"a raw HTML block (<pre>)\"\n"
            "content: 0 9 14 15 22 31\n"},
           {"1. \xC3\xBC\n   \xC3\xBC continued\n  \t- nested \xE2\x80\x94 y\n \t  \xC3\xBC\n10) \xC3\xA9",
            "paragraph [list@3] governing\n"
            "paragraph [list@3] governing open\n"
            "paragraph [list@3/list@6] governing\n"
            "paragraph [list@3/list@6] governing open\n"
            "paragraph [list@4] governing\n"
            "content: 3 9 27 44 51\n"},
           {"* * *\n_ _ \xC3\xA9\n-\t-\t-\n**\xC3\xA9**",
            "thematic-break [] governing\n"
            "paragraph [] governing\n"
            "thematic-break [] governing\n"
            "paragraph [] governing\n"
            "content: 0 6 13 19\n"},
           {"\t# tab \xC3\xA9\n \t- item \xC3\xA9\n  # h \xC3\xA9 #\xC2\xA0\n#\xE2\x80\x83x",
            "indented-code [] visible-literal indented-code\n"
            "indented-code [] visible-literal indented-code\n"
            "atx-heading [] governing\n"
            "paragraph [] governing\n"
            "atx1 \"h \xC3\xA9 #\" 2-2 [] @22\n"
            "region indented-code 0-21 visible-literal \"an indented code block\"\n"
            "content: 0 10 22 35\n"},
           {"p \xC3\xA9\n> q \xC3\xA9\n> > deep \xC3\xA9\n>\xC3\xA9\n   > \xC3\xA9\n    > code",
            "paragraph [] governing\n"
            "paragraph [quote@2] governing\n"
            "paragraph [quote@2/quote@4] governing\n"
            "paragraph [quote@2/quote@4] governing open\n"
            "paragraph [quote@2/quote@4] governing open\n"
            "paragraph [quote@2/quote@4] governing open\n"
            "content: 0 7 16 25 33 36\n"},
       }) {
    // The scan is kept in a variable because two functions read it. Its views point into string
    // literals, which last for the whole program.
    const BlockScan scan = scan_blocks(split_char_lines(c.text), HonourInert::yes);
    EXPECT_EQ(picture(scan) + content_starts(scan), c.picture) << c.text;
  }
}

// A line inside no open quote that ends a lazily continued paragraph has its first block decided
// by what that test found. Standing after a blank line instead, which also closes the quote around the paragraph,
// the line is read by the full tests: from the line on, both scans must agree.
TEST(LedgerBlockScan, ALineEndingALazyParagraphReadsAsAfterABlankLine) {
  // The list mixes lines that can end a paragraph, such as "# H" or "- item", with lines that
  // cannot, such as "#no" or "text". The second sort continue the paragraph and are skipped below.
  // No entry contains a break, which the fixed block numbers in the loop rely on.
  const std::vector<std::string_view> lines = {
      "- item",
      "* star",
      "+\tplus",
      "-",
      "- ",
      "1. one",
      "2) two",
      "1.",
      "  - indented item",
      "\t- tab item",
      "-\tcode after a tab",
      "-     far",
      "- > quoted item",
      "- # heading in an item",
      "> # heading in a quote",
      "> > deep",
      ">",
      "# H",
      "### D-1 \xE2\x80\x94 x",
      "#no",
      "####### seven",
      "===",
      "---",
      "***",
      "- - -",
      "* * *",
      "___",
      "--x",
      "**bold**",
      "```",
      "```js",
      "~~~",
      "``",
      "<!-- c -->",
      "<!--",
      "<div>",
      "<em>",
      "    four",
      "\tcode",
      "   ",
      "",
      "text",
      "-->",
  };
  // Each context leaves a paragraph open inside at least one quote, some with a further quote or
  // list between. The line under test can then reach that paragraph only lazily.
  const std::vector<std::string_view> contexts = {"> p", "> > p", "> - p", ">  1. p"};
  // The line after shows what state the tested line left behind: "    code" and "===" are read
  // differently after an open paragraph, and "- next" may be a sibling of a list item just opened.
  const std::vector<std::string_view> next = {"after", "    code", "- next", "==="};
  // In the raw view a line such as "```" or "<div>" opens nothing, so it continues the paragraph
  // and is skipped there, though it is compared in the other pass.
  for (const HonourInert honour : {HonourInert::yes, HonourInert::no}) {
    for (const std::string_view context : contexts) {
      for (const std::string_view line : lines) {
        for (const std::string_view after : next) {
          // Both texts hold the same lines apart from one empty line after the context. From the
          // tested line on, the second text is therefore one line and one byte ahead, which
          // accounts for the shifts of 1 in the checks below.
          const std::string lazy = std::string(context) + "\n" + std::string(line) + "\n" + std::string(after);
          const std::string blank = std::string(context) + "\n\n" + std::string(line) + "\n" + std::string(after);
          const BlockScan a = scan_blocks(split_char_lines(lazy), honour);
          const BlockScan b = scan_blocks(split_char_lines(blank), honour);
          // Skipped: a line that continued the paragraph, or matched the quote and so never asked.
          const std::size_t first = line.find_first_not_of(" \t");
          // `first` is npos for a line that is empty or holds only spaces and tabs, so it must be
          // tested before it is used as an index. Such a line does not continue the paragraph and
          // is still compared. A line beginning with ">" matches the quote still open in the first
          // text, but has to open a new one after the empty line in the second.
          if (a.blocks[1].paragraph_open || (first != line.npos && line[first] == '>')) continue;
          ASSERT_EQ(b.blocks.size(), 4u);
          // Blocks 1 and 2 of the first scan pair with blocks 2 and 3 of the second. Block 0 is
          // the shared context, and block 1 of the second scan is the added empty line, which has
          // no partner.
          for (std::size_t k = 1; k < 3; ++k) {
            const LedgerBlock &x = a.blocks[k], &y = b.blocks[k + 1];
            EXPECT_EQ(x.kind, y.kind) << lazy;
            EXPECT_EQ(a.containers(x), b.containers(y)) << lazy;
            EXPECT_EQ(x.visibility, y.visibility) << lazy;
            EXPECT_EQ(x.paragraph_open, y.paragraph_open) << lazy;
            // For "> p" and "- item" the content starts at byte 6 in the first text and at byte 7
            // in the second, because of the extra break.
            EXPECT_EQ(x.content_start + 1, y.content_start) << lazy;
            // inert may return null, so each side is tested before its kind is read; two lines
            // outside every region compare equal.
            EXPECT_EQ(a.inert(x) ? a.inert(x)->kind : "", b.inert(y) ? b.inert(y)->kind : "") << lazy;
          }
          // The contexts add no heading of their own: a "---" after "> p" lies outside the quote
          // and is a thematic break, not an underline for "p". The sizes must match before the
          // loop indexes both lists. Line indexes are not compared, as they differ by the added
          // line.
          ASSERT_EQ(a.headings.size(), b.headings.size()) << lazy;
          for (std::size_t k = 0; k < a.headings.size(); ++k) {
            EXPECT_EQ(a.headings[k].text, b.headings[k].text) << lazy;
            EXPECT_EQ(a.headings[k].level, b.headings[k].level) << lazy;
            EXPECT_EQ(a.headings[k].containers, b.headings[k].containers) << lazy;
          }
          // The assertion guards the indexing as above. Both ends of a region move by one byte,
          // also for one that runs to the end of the text, since the added break lies before it.
          ASSERT_EQ(a.regions.size(), b.regions.size()) << lazy;
          for (std::size_t k = 0; k < a.regions.size(); ++k) {
            EXPECT_EQ(a.regions[k].kind, b.regions[k].kind) << lazy;
            EXPECT_EQ(a.regions[k].start + 1, b.regions[k].start) << lazy;
            EXPECT_EQ(a.regions[k].end + 1, b.regions[k].end) << lazy;
          }
        }
      }
    }
  }
}

// The heading between the two fence lines is found because those lines are read as plain
// paragraphs. The first "---" is an ordinary thematic break, and the picture has no front-matter
// line. Only the last line is inert: it follows a blank line, so its four spaces make it code, at
// bytes 27-35.
TEST(LedgerBlockScan, RawViewOpensNoFenceButStillIndentedCode) {
  EXPECT_EQ(scan_picture("---\n```\n### D-1 \xE2\x80\x94 x\n```\n\n    code", HonourInert::no),
            "thematic-break [] governing\n"
            "paragraph [] governing\n"
            "atx-heading [] governing\n"
            "paragraph [] governing\n"
            "blank [] visible-non-governing\n"
            "indented-code [] visible-literal indented-code\n"
            "atx3 \"D-1 \xE2\x80\x94 x\" 2-2 [] @8\n"
            "region indented-code 27-35 visible-literal \"an indented code block\"\n");
}

// Differential check against the CommonMark reference parser on documents built from lines where
// the scan's documented differences (link definitions, tabs, empty items, closing sequences,
// front matter, lone inline tags) cannot arise: the same headings, code blocks and HTML blocks
// must start on the same lines. The reference's end lines are off by one in several places (a
// block closed on its first line, a block closed by the line after it, trailing blank lines of
// indented code), so ends must agree within one line, or within trailing blank lines.
using Construct = std::pair<std::string, int>;  // what, first line (from 1)
using Constructs = std::map<Construct, int>;    // -> last line

// Walks the cmark tree and records headings, code blocks and HTML blocks under what they are and
// the line they start on. Containers and paragraphs are passed over, although blocks inside
// containers are still reached. The names used as keys must match those of scanned_constructs
// letter for letter, or every document holding such a block would disagree.
Constructs reference_constructs(const std::string& doc) {
  Constructs out;
  cmark_node* root = cmark_parse_document(doc.data(), doc.size(), CMARK_OPT_DEFAULT);
  cmark_iter* it = cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    // The iterator reports a node with children once on entering and once on leaving; one visit is
    // enough to record it.
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* n = cmark_iter_get_node(it);
    const int first = cmark_node_get_start_line(n), last = cmark_node_get_end_line(n);
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_HEADING:
        out[{"heading" + std::to_string(cmark_node_get_heading_level(n)), first}] = last;
        break;
      case CMARK_NODE_CODE_BLOCK: {
        int length = 0, offset = 0;
        char fence_char = 0;
        // The return value alone tells a fenced block from an indented one. The length, offset and
        // character are filled in only because the call asks for somewhere to put them.
        out[{cmark_node_get_fenced(n, &length, &offset, &fence_char) ? "fence" : "indented", first}] = last;
        break;
      }
      case CMARK_NODE_HTML_BLOCK:
        out[{"html", first}] = last;
        break;
      default:
        break;
    }
  }
  // The iterator refers to nodes of the tree, so it is released first; freeing the root then frees
  // all nodes below it.
  cmark_iter_free(it);
  cmark_node_free(root);
  return out;
}

// Brings a scan into the form of reference_constructs. The scan counts lines from 0 and cmark from
// 1, hence the additions of 1.
Constructs scanned_constructs(const std::vector<LedgerLine>& lines, const BlockScan& scan) {
  Constructs out;
  for (const ScanHeading& h : scan.headings) {
    out[{"heading" + std::to_string(h.level), static_cast<int>(h.line_index) + 1}] =
        static_cast<int>(h.end_line_index) + 1;
  }
  const auto line_of = [&](std::size_t offset, bool end) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if ((end ? lines[i].end : lines[i].start) == offset) return static_cast<int>(i) + 1;
    }
    return -1;
  };
  for (const InertRegion& r : scan.regions) {
    // Blocks and comments both become "html" because cmark has one node type for them. Front
    // matter would land there too, but the documents compared here begin with a text line and
    // cannot have any.
    const std::string what = r.kind == "fenced-code" ? "fence" : r.kind == "indented-code" ? "indented" : "html";
    out[{what, line_of(r.start, false)}] = line_of(r.end, true);
  }
  return out;
}

bool ends_agree(const BlockScan& scan, const std::string& what, int reference, int scanned) {
  if (std::abs(reference - scanned) <= 1) return true;
  // Only indented code gets more room, and only where the reference ends later. The scan ends such
  // a region at its last line of code: in "x\n\n    code\n\nz" the blank line after the code is
  // outside.
  if (what != "indented" || reference < scanned) return false;
  for (int k = scanned + 1; k <= reference; ++k) {
    if (scan.blocks[static_cast<std::size_t>(k) - 1].kind != BlockKind::blank) return false;
  }
  return true;
}

// Gives entries such as "heading1 3-3; ", sorted by name and then by first line, which puts the
// two sides of a failure message in the same order.
std::string listing(const Constructs& constructs) {
  std::string out;
  for (const auto& [key, last] : constructs)
    out += key.first + " " + std::to_string(key.second) + "-" + std::to_string(last) + "; ";
  return out;
}

TEST(LedgerBlockScan, AgreesWithTheReferenceParserOutsideItsDocumentedDifferences) {
  // Entries must stay clear of the documented differences: a tab, a link definition, a bare list
  // marker or a closing # sequence added here would make the two parsers differ by design. The
  // empty line is listed twice and so is drawn twice as often, which closes paragraphs and HTML
  // blocks more frequently.
  const std::vector<std::string> vocabulary = {
      "para text",
      "more words",
      "- item",
      "* star item",
      "1. one",
      "2) two",
      "  - nested",
      "   - three",
      "    indented",
      "      deep",
      "> quote",
      "> > deep quote",
      ">",
      "> - quoted item",
      "# H1",
      "## H2",
      "### D-1 x",
      "---",
      "===",
      "***",
      "- - -",
      "```",
      "```js",
      "~~~",
      "  ```",
      "    ```",
      "<div>",
      "</div>",
      "<!-- c -->",
      "<!--",
      "-->",
      "<pre>",
      "<table>",
      "",
      "",
      "   text",
      "  continued",
      "1. > q",
      "- # h",
      "> ```",
      "<?x",
      "?>",
      "     five",
      "10. ten",
      "-    far",
      "> ***",
      "  ---",
      "text ---",
      "  1. sub",
      "- > q",
      ">     code",
      "> # h",
      "  > q",
      "1.  wide",
      "<div x=1>",
  };
  // The fixed seed makes a failing document come back on the next run. The standard does not fix
  // how a distribution maps the engine's numbers, so another standard library may draw other
  // documents.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1), count(1, 10);
  int disagreements = 0;
  // Stops at five disagreements, since one broken rule would otherwise fail in a great many
  // documents and fill the log.
  for (int round = 0; round < 4000 && disagreements < 5; ++round) {
    std::string doc = "start\n\n";
    for (std::size_t n = count(random); n > 0; --n) doc += vocabulary[pick(random)] + "\n";
    const auto lines = split_char_lines(doc);
    const Constructs expected = reference_constructs(doc);
    // `lines` is a named vector, so the overload that copies the lines is chosen and they remain
    // usable for turning offsets into line numbers.
    const BlockScan scan = scan_blocks(lines, HonourInert::yes);
    const Constructs actual = scanned_constructs(lines, scan);
    bool same = expected.size() == actual.size();
    // Both maps are sorted by the same key, so equal constructs meet at the same step. Equal
    // sizes, checked first, keep `a` in range while `e` runs to its end, and the first mismatch
    // stops the walk. What and first line must match exactly; only the last line has the leeway of
    // ends_agree.
    for (auto e = expected.begin(), a = actual.begin(); same && e != expected.end(); ++e, ++a) {
      same = e->first == a->first && ends_agree(scan, e->first.first, e->second, a->second);
    }
    if (!same) {
      ++disagreements;
      // The failure is recorded without leaving the test, so the following rounds can show further
      // documents.
      ADD_FAILURE() << "document:\n" << doc << "reference: " << listing(expected) << "\nscan:      " << listing(actual);
    }
  }
}

}  // namespace
}  // namespace morvik::engine::ledger
