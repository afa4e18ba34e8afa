/*
 * Checks the block-opening tests and the link definition reader mostly through tables of inputs,
 * printing the input when a row fails. Some results are fed onward as a caller would: a heading's
 * content goes to the reader of its text, and an opener's closer goes to the test that ends the
 * block. Two tests compare the byte and character overloads with each other instead of with fixed
 * answers, so a change to one overload has to be matched in the other. Another holds the inline
 * quick looks to the full tests they stand in front of.
 */
#include "engine/core/ledger/block.hpp"

#include <gtest/gtest.h>

namespace morvik::engine::ledger {
namespace {

TEST(LedgerBlockOpeners, FencesHeadingsAndBreaks) {
  // A later backtick spoils a backtick fence, since the line could then be inline code; the tilde
  // line below has the same tail and still opens.
  EXPECT_FALSE(fence_opener(U"```a`b"));
  const auto tilde = fence_opener(U"~~~a`b");
  ASSERT_TRUE(tilde);
  EXPECT_EQ(tilde->fence_char, U'~');
  EXPECT_EQ(tilde->length, 3u);
  EXPECT_EQ(fence_opener(U"`````js")->length, 5u);
  EXPECT_FALSE(fence_opener(U"``"));

  struct Atx {
    std::u32string_view line;
    int level;  // 0: no heading
    std::u32string_view text;
  };
  // The marker must be followed by the end, a space or a tab, so "#5 bolt" is plain text, and
  // seven number signs are one too many. For "## Title ##" the content is "Title ##" and the
  // closing run is dropped; "# Title#" keeps its last sign because no space or tab stands before
  // it. In the last row the inner "##" stays, as only a run at the end can close.
  for (const Atx& c : std::initializer_list<Atx>{
           {U"#5 bolt", 0, U""},
           {U"#", 1, U""},
           {U"####### x", 0, U""},
           {U"## Title ##", 2, U"Title"},
           {U"# Title#", 1, U"Title#"},
           {U"### ###", 3, U"###"},
           {U"#\tTab  \t", 1, U"Tab"},
           {U"###### a ## b ##  ", 6, U"a ## b"},
       }) {
    const auto h = read_atx_heading(c.line);
    if (c.level == 0) {
      EXPECT_FALSE(h) << to_utf8(c.line);
      continue;
    }
    // Stops the test here on a missing heading, because the next lines dereference the result.
    ASSERT_TRUE(h) << to_utf8(c.line);
    EXPECT_EQ(h->level, c.level) << to_utf8(c.line);
    EXPECT_EQ(to_utf8(atx_heading_text(h->content)), to_utf8(c.text)) << to_utf8(c.line);
  }

  for (std::u32string_view yes : {U"- - -", U"_ _ _", U"-- -", U"***", U"*\t*  *"})
    EXPECT_TRUE(is_thematic_break(yes)) << to_utf8(yes);
  // Two markers are too few, other text spoils the line, and "*-*" fails because the three markers
  // must be the same character.
  for (std::u32string_view no : {U"--", U"-- x", U"*-*", U""}) EXPECT_FALSE(is_thematic_break(no)) << to_utf8(no);

  EXPECT_EQ(setext_underline(U"===  "), 1);
  EXPECT_EQ(setext_underline(U"-"), 2);
  // Unlike a thematic break, an underline is one unbroken run: spaces may follow it but not divide
  // it.
  EXPECT_FALSE(setext_underline(U"= ="));
  EXPECT_FALSE(setext_underline(U"--x"));
}

TEST(LedgerBlockOpeners, ListMarkersRespectAnOpenParagraph) {
  struct Case {
    std::u32string_view body;
    bool paragraph_open;
    std::size_t width;  // 0: no marker
  };
  // An open paragraph narrows what may start a list: an empty item cannot interrupt it ("-" and
  // "1." give none), nor can a number other than 1 ("2. x", "0. x"). The number's value counts,
  // not its spelling, so "01) x" is accepted with width 3, two digits and the delimiter. Nine
  // digits are the limit: "123456789." is 10 wide, and one more digit makes it no marker.
  for (const Case& c : std::initializer_list<Case>{
           {U"-", true, 0},
           {U"-", false, 1},
           {U"- x", true, 1},
           {U"+\tx", false, 1},
           {U"-x", false, 0},
           {U"2. x", true, 0},
           {U"1. x", true, 2},
           {U"01) x", true, 3},
           {U"1.", true, 0},
           {U"0. x", true, 0},
           {U"2.", false, 2},
           {U"123456789. x", false, 10},
           {U"1234567890. x", false, 0},
           {U"1.x", false, 0},
       }) {
    const auto w = list_marker(c.body, c.paragraph_open);
    // A marker is at least one character wide, so 0 can stand for "none" without hiding a real
    // width.
    EXPECT_EQ(w.value_or(0), c.width) << to_utf8(c.body) << " open=" << c.paragraph_open;
  }
}

// The scan asks these tests of a line's UTF-8 bytes: they must answer as they do for its
// characters, also where a character beyond ASCII (a no-break space, an em dash, a fullwidth digit
// or number sign) stands where a marker, a space or a digit would.
TEST(LedgerBlockOpeners, BytesAndCharactersGiveTheSameAnswers) {
  for (std::string_view line : {
           "",
           "-",
           "- x",
           "-\xC2\xA0x",
           "\xE2\x80\x94 x",
           "- \xE2\x80\x94",
           "-\t\xC3\xA9",
           "--- ",
           "-- -\xC2\xA0",
           "***",
           "* * \xC3\xA9",
           "_\t_ _",
           "===",
           "=\xC2\xA0",
           "--x",
           "```",
           "```\xC3\xA9`",
           "```\xC3\xA9 x",
           "~~~~ `",
           "``\xC3\xA9",
           "#",
           "# \xC3\xA9 #",
           "###\xC2\xA0x",
           "#\t\xC3\xA9\xC2\xA0 ",
           "####### x",
           "\xEF\xBC\x83 x",
           "1. x",
           "1.\xC2\xA0x",
           "01) \xC3\xA9",
           "2.",
           "\xEF\xBC\x91. x",
           "1\xEF\xBC\x8E x",
           "123456789. x",
           "1234567890. x",
           "1.x",
           "+",
           "+ ",
           "*\xC3\xA9",
       }) {
    // Held in a variable for the whole iteration because the character heading's content below is
    // a slice of it. The type of the argument, bytes or characters, picks the overload under test.
    const Text chars = to_text(line);
    for (const bool open : {false, true}) {
      EXPECT_EQ(list_marker(line, open), list_marker(chars, open)) << line << " open=" << open;
    }
    EXPECT_EQ(is_thematic_break(line), is_thematic_break(chars)) << line;
    EXPECT_EQ(setext_underline(line), setext_underline(chars)) << line;
    const auto fence = fence_opener(line), char_fence = fence_opener(chars);
    // Presence must agree before the fields are compared; after this, checking one of the two
    // results is enough to dereference both.
    ASSERT_EQ(fence.has_value(), char_fence.has_value()) << line;
    if (fence) {
      EXPECT_EQ(fence->fence_char, char_fence->fence_char) << line;
      EXPECT_EQ(fence->length, char_fence->length) << line;
    }
    const auto heading = read_atx_heading(line);
    const auto char_heading = read_atx_heading(chars);
    ASSERT_EQ(heading.has_value(), char_heading.has_value()) << line;
    if (heading) {
      EXPECT_EQ(heading->level, char_heading->level) << line;
      // The two contents are slices of different encodings, so the bytes are decoded before
      // comparing. A no-break space at the end must survive in both, as trimming takes only spaces
      // and tabs.
      EXPECT_EQ(to_text(heading->content), char_heading->content) << line;
    }
  }
}

// A heading's text is decoded from its bytes by a reader of its own: it must read every character
// as the general decoder does, and leave bytes that are not UTF-8 to be replaced as that one does.
TEST(LedgerBlockOpeners, HeadingTextReadsFromBytesAsFromCharacters) {
  for (std::string_view content : {
           "",
           "D-001 \xE2\x80\x94 Position of D-001",
           "\xC2\xA0x\xC2\xA0",
           "\xE3\x80\x80 a \xF0\x9F\x98\x80 #",
           "x \xF4\x8F\xBF\xBF ##",
           "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80",
           "bad \xC0\xAF",          // an overlong pair
           "bad \xE0\x80\xAF end",  // an overlong triple
           "bad \xED\xA0\x80",      // a surrogate
           "bad \xF4\x90\x80\x80",  // past U+10FFFF
           "bad \xF5\x80\x80\x80",
           "cut \xE2\x80",
           "cut \xF0\x9F\x98",
           "lone \x80 continuation",
           "\xFF",
           "x \xE2\x80\x94 ###",
           "sixteen bytes of ASCII, then \xC3\xA9 and thirty-two more bytes of ASCII after it",
           "fifteen bytes \xC3\xA9 sixteen bytes ok \xE2\x80",
           "sixteen bytes ok\x80 then a lone continuation byte",
       }) {
    // The decoded temporary lives until the call is done, and the heading text comes back as an
    // owned value, so neither side refers to freed characters.
    EXPECT_EQ(atx_heading_text(content), atx_heading_text(TextView(to_text(content)))) << content;
  }
}

// The quick looks at a body's first bytes stand in front of the full tests for every line the scan
// reads: wherever a full test says yes, its quick look must not have said no. Every tail of each
// line is asked, so the markers are seen at every place a cursor may leave them.
TEST(LedgerBlockOpeners, QuickLooksNeverRuleOutWhatTheFullTestsAccept) {
  for (std::string_view line : {
           "***",
           "* * *",
           "*\t*\t*",
           "- - -",
           "-- -",
           "---",
           "___",
           "_ _ _ _",
           "**x",
           "*-*",
           "- **Status:** x",
           "**Status:** locked",
           "===",
           "= =",
           "=",
           "-",
           "--",
           "---  ",
           "-\t",
           "- ",
           "+",
           "+\tx",
           "*",
           "*x",
           "-x",
           "  - item",
           "\t- item",
           "   ",
           "\t",
           " \t ",
           "> - x",
           ">",
           "> ***",
           "1. one",
           "1.",
           "10) x",
           "### D-1 \xE2\x80\x94 x",
           "<!-- c -->",
           "<!--",
           "-->",
           "```",
           "~~~",
           "    code",
           "-\xC2\xA0x",
       }) {
    // Stopping before the end keeps every tail non-empty, which the quick looks require: they read
    // the first or second byte without checking for an empty body. A tail may also begin inside a
    // multi-byte character.
    for (std::size_t from = 0; from < line.size(); ++from) {
      const std::string_view body = line.substr(from);
      // Checked in one direction only. A quick look may say yes where the full test says no, as
      // for the underline "= =", whose second byte is a space; that costs a caller a wasted full
      // test, while a wrong no would lose a block.
      if (is_thematic_break(body)) {
        EXPECT_TRUE(may_be_thematic_break(body)) << "\"" << body << "\"";
      }
      if (setext_underline(body)) {
        EXPECT_TRUE(may_be_setext_underline(body)) << "\"" << body << "\"";
      }
      const char c0 = body[0];
      // The bullet quick look speaks only for these three characters. Without this skip "1. one"
      // would fail: it is a list marker, but its second byte is a full stop.
      if (c0 != '-' && c0 != '+' && c0 != '*') continue;
      for (const bool open : {false, true}) {
        if (list_marker(body, open)) {
          EXPECT_TRUE(may_be_bullet_marker(body)) << "\"" << body << "\"";
        }
      }
    }
  }
}

TEST(LedgerBlockOpeners, HtmlOpenersKindDetailCloserAndVisibility) {
  struct Case {
    std::u32string_view body;
    bool paragraph_open;
    std::string_view detail;  // empty: no opener
    Visibility visibility;
    bool ends_on_blank;
  };
  const auto hidden = Visibility::hidden;
  const auto literal = Visibility::visible_literal;
  // Rows with an open paragraph that still expect a detail show which constructs may interrupt
  // one. A lone tag such as "<em>" may not, and even without a paragraph it must be complete and
  // have nothing but blanks after it. Tag names match whole, so "<scripts>" and "<divx>" are not
  // "script" and "div". Raw-text details give the lowercased name alone, while the others quote
  // the line as written.
  for (const Case& c : std::initializer_list<Case>{
           {U"<![CDATA[ x", true, "a CDATA section", hidden, false},
           {U"<!-- note", true, "an HTML comment", hidden, false},
           {U"<?php", true, "a processing instruction", hidden, false},
           {U"<!DOCTYPE html>", true, "an HTML declaration", hidden, false},
           {U"<Script src=x>", true, "a raw HTML block (<script>)", hidden, false},
           {U"<pre>", true, "a raw HTML block (<pre>)", literal, false},
           {U"<textarea", true, "a raw HTML block (<textarea>)", literal, false},
           {U"<scripts>", true, "", literal, true},
           {U"<div>", true, "a raw HTML block (<div>)", literal, true},
           {U"</DIV >", true, "a raw HTML block (</DIV >)", literal, true},
           {U"<hr/>", true, "a raw HTML block (<hr/>)", literal, true},
           {U"<divx>", true, "", literal, true},
           {U"<em>", true, "", literal, true},
           {U"<em>", false, "a raw HTML block (<em>)", literal, true},
           {U"<a href='x' title=\"y\" data-z=w checked/>  ", false,
            "a raw HTML block (<a href='x' title=\"y\" data-z=w checked/>)", literal, true},
           {U"</em >", false, "a raw HTML block (</em >)", literal, true},
           {U"<em> x", false, "", literal, true},
           {U"<a b=>", false, "", literal, true},
           {U"<a \"b\">", false, "", literal, true},
           {U"< em>", false, "", literal, true},
       }) {
    const auto op = html_opener(c.body, c.paragraph_open);
    // Rows without a detail expect no opener, so their visibility and blank-line values are never
    // read.
    if (c.detail.empty()) {
      EXPECT_FALSE(op) << to_utf8(c.body);
      continue;
    }
    ASSERT_TRUE(op) << to_utf8(c.body);
    EXPECT_EQ(op->detail, c.detail);
    EXPECT_EQ(op->kind, c.detail == "an HTML comment" ? "html-comment" : "html-block");
    EXPECT_EQ(op->visibility, c.visibility) << to_utf8(c.body);
    EXPECT_EQ(op->ends_on_blank, c.ends_on_blank) << to_utf8(c.body);
  }
}

TEST(LedgerBlockOpeners, LongHtmlDetailsAreCutAtFortyUtf16Units) {
  // The text before the emoji is 12 + 27 = 39 units, and the emoji takes units 40 and 41. Cutting
  // at 40 leaves half of it, which the expected detail shows as one replacement character; the
  // closing quote and bracket are lost.
  const Text body = U"<div class=\"" + Text(27, U'a') + U"\U0001F600\">";  // the emoji straddles unit 40
  const auto op = html_opener(body, false);
  ASSERT_TRUE(op);
  EXPECT_EQ(op->detail, "a raw HTML block (<div class=\"" + std::string(27, 'a') + "\xEF\xBF\xBD)");
}

TEST(LedgerBlockOpeners, ClosersEndTheirBlocks) {
  const auto comment = html_opener(U"<!-- note -->", false);
  ASSERT_TRUE(comment);
  // The closer is also asked of the opening line itself, so a comment can open and close on one
  // line.
  EXPECT_TRUE(html_block_closes(comment->closer, U"<!-- note -->"));
  EXPECT_TRUE(html_block_closes(comment->closer, U"x --> y"));
  EXPECT_FALSE(html_block_closes(comment->closer, U"-- >"));
  const auto style = html_opener(U"<style>", false);
  ASSERT_TRUE(style);
  EXPECT_TRUE(html_block_closes(style->closer, U"a</PRE>b"));  // any raw-text end tag closes any
  EXPECT_FALSE(html_block_closes(style->closer, U"</styles>"));
  const auto div = html_opener(U"<div>", false);
  ASSERT_TRUE(div);
  EXPECT_FALSE(html_block_closes(div->closer, U"</div>"));  // only a blank line ends it
}

TEST(LedgerBlockOpeners, LinkReferenceDefinitions) {
  struct Case {
    std::u32string_view text;
    std::u32string_view left;  // what after_link_definitions leaves
  };
  // A definition may run over several lines but not across a blank one. Text after a title on the
  // destination's line spoils the whole definition, whereas a spoiled title on its own line is
  // merely left over: "[a]: /url" is consumed and "'title' x" remains. Three spaces of indentation
  // are allowed, four are not. When nothing is consumed the text comes back unchanged, indentation
  // included.
  for (const Case& c : std::initializer_list<Case>{
           {U"[a]:\n/url\n'title'\nx", U"x"},
           {U"[a]: /url 'title' x", U"[a]: /url 'title' x"},
           {U"[a]: /url\n'title' x", U"'title' x"},
           {U"[a]: <my url> \"t\"\n[b]: /c\nrest", U"rest"},
           {U"   [a]: /url", U""},
           {U"    [a]: /url", U"    [a]: /url"},
           {U"[ ]: /url", U"[ ]: /url"},
           {U"[a]:", U"[a]:"},
           {U"[a]:\n\n/url", U"[a]:\n\n/url"},
           {U"[a\\]b]: /u(v)w", U""},
           {U"[a]: /url (title (nested)) ", U"[a]: /url (title (nested)) "},
           {U"[a]: /url \"t\n\nx\"", U"[a]: /url \"t\n\nx\""},
       }) {
    EXPECT_EQ(to_utf8(after_link_definitions(c.text)), to_utf8(c.left)) << to_utf8(c.text);
  }
  const Text label_1000 = U"[" + Text(1000, U'x') + U"]: /u";
  const Text label_1001 = U"[" + Text(1001, U'x') + U"]: /u";
  // The label limit is inclusive: 1000 characters between the brackets pass, 1001 do not.
  EXPECT_TRUE(consume_link_definition(label_1000, 0));
  EXPECT_FALSE(consume_link_definition(label_1001, 0));
}

TEST(LedgerBlockOpeners, Utf16PrefixNeverSplitsACharacterSilently) {
  EXPECT_EQ(to_utf8(utf16_prefix(U"abc", 3)), "abc");
  // The emoji takes two UTF-16 units, the third and fourth here. A limit of 3 splits it and yields
  // a replacement character; the limit of 4 below keeps it whole and drops only the "c".
  EXPECT_EQ(to_utf8(utf16_prefix(U"ab\U0001F600", 3)), "ab\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8(utf16_prefix(U"ab\U0001F600c", 4)), to_utf8(U"ab\U0001F600"));
  EXPECT_EQ(utf16_length(U"ab\U0001F600"), 4u);
}

}  // namespace
}  // namespace morvik::engine::ledger
