/*
 * Pins the exact bytes that escape_human_text returns, mostly as tables of input and expected
 * output run under one profile or all five. Further tests compare the two rule tables, the
 * written-out one and the probed one, with a single expected list, and compare the
 * invisible-character predicate with the JavaScript regular expression engine. The cases share
 * only the constant profile list, so the tests can run in any order. Expected text is written
 * largely as UTF-8 byte escapes, because many of the characters look alike or cannot be seen.
 */
#include "engine/core/base/output.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/js/node_differential_testing.hpp"

namespace morvik::engine {
namespace {

const OutputProfile* const k_all[] = {&profiles::label, &profiles::surface, &profiles::capture, &profiles::prose,
                                      &profiles::machine};

TEST(EscapeHumanText, ControlsAndInvisiblesAreHandledUnderEveryProfile) {
  // Only inputs whose result does not depend on the profile belong here: no structure characters,
  // no curly quotes, and a joiner only where the contextual rule drops it too.
  struct Case {
    std::string_view in, out;
  };
  for (const OutputProfile* profile : k_all) {
    // Literals are split after a byte escape because \x takes in every hex digit that follows:
    // "\xAEb" would be read as one oversized escape instead of a byte and the letter b.
    for (const auto& c : std::initializer_list<Case>{
             {"a\xE2\x80\xAE"
              "b",
              "a b"},  // right-to-left override: visible as a space
             {"a\xE2\x80\x8B"
              "b\xEF\xBB\xBF"
              "c",
              "abc"},  // zero-width space and BOM removed
             {"a\x01"
              "b",
              "ab"},  // U+0001 removed, not spaced
             {"a\x7f"
              "b\xC2\x9F"
              "c",
              "a b c"},
             {"a\xE2\xA0\x80"
              "b",
              "ab"},  // braille blank
             {"a\xF3\xA0\x80\x81"
              "b\xF3\xA0\x84\x80"
              "c",
              "abc"},  // tag character, variation selector 17
             {"a\xE2\x80\x8D"
              "b",
              "ab"},                 // a joiner between ASCII letters
             {"\x02\x03 \x1b", ""},  // only controls: spaces, then trimmed away
             {"", ""},
             {"\xC3\x28", "\xEF\xBF\xBD("},  // invalid UTF-8 is read as U+FFFD
         }) {
      EXPECT_EQ(escape_human_text(c.in, *profile), c.out) << profile->name << ": " << c.in;
    }
  }
}

// Latin-1 and the punctuation from U+2010 to U+205F are classed without ICU's tables: among them
// only the soft hyphen is invisible, and the controls and bidirectional marks are spaced as anywhere.
TEST(EscapeHumanText, CharactersClassedWithoutTablesAreClassedAsTheTablesSay) {
  // The step jumps from U+00FF straight to U+2010, so the zero-width characters and marks from
  // U+200B to U+200F are not visited.
  for (char32_t c = 0x80; c < 0x2060; c = c == 0xFF ? 0x2010 : c + 1) {
    // U+202A to U+202E have category Cf, so the predicate holds for them and the comparison below,
    // which allows only U+00AD, would fail.
    if (c <= 0x9F || (c >= 0x2028 && c <= 0x202E)) continue;  // spaced, whatever the tables say
    EXPECT_EQ(is_default_ignorable_or_format(c), c == 0xAD) << static_cast<unsigned>(c);
  }
  for (const OutputProfile* profile : k_all) {
    EXPECT_EQ(escape_human_text("a\u00ADb\u2014c", *profile), "ab\u2014c") << profile->name;
    // U+0085 and U+202A each leave a space, while U+2060, the first character past the range
    // looped over above, is removed without one.
    EXPECT_EQ(escape_human_text("a\u00C2\u0085b\u202Ac\u2060d", *profile),
              "a\u00C2 b c"
              "d")
        << profile->name;
  }
}

// A joiner needs a non-ASCII character on both sides to stay, so one at the very start of the
// text, with no left neighbour, is dropped even under a contextual profile.
TEST(EscapeHumanText, JoinersSurviveOnlyBetweenNonAsciiUnderContextualProfiles) {
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // man ZWJ woman
  EXPECT_EQ(escape_human_text(family, profiles::surface), family);
  EXPECT_EQ(escape_human_text(family, profiles::capture), family);
  EXPECT_EQ(escape_human_text(family, profiles::label), "\xF0\x9F\x91\xA8\xF0\x9F\x91\xA9");
  // Two joiners side by side judge each other as neighbours, before either is removed.
  EXPECT_EQ(escape_human_text("\xC3\xA9\xE2\x80\x8C\xE2\x80\x8D"
                              "a",
                              profiles::surface),
            "\xC3\xA9\xE2\x80\x8C"
            "a");
  EXPECT_EQ(escape_human_text("\xE2\x80\x8D\xC3\xA9", profiles::surface), "\xC3\xA9");  // first unit
  // A removed invisible between them does not make the neighbours ASCII.
  EXPECT_EQ(escape_human_text("\xC3\xA9\xE2\x80\x8B\xE2\x80\x8D\xC3\xA9", profiles::surface),
            "\xC3\xA9\xE2\x80\x8D\xC3\xA9");
}

TEST(EscapeHumanText, WhiteSpaceAndStructureFollowTheProfile) {
  struct Case {
    const OutputProfile* profile;
    std::string_view in, out;
  };
  // Under capture a run of one to six # is escaped, once at its front, only when a space follows
  // and the run starts the text or comes after a space; seven stay as they are. Underscores are
  // escaped in pairs: in "___x__" the first two and the last two get backslashes and the odd third
  // does not. Under surface the tab and space before c leave three spaces, whereas the two line
  // breaks leave one.
  for (const auto& c : std::initializer_list<Case>{
           {&profiles::label, "one\ntwo \xE3\x80\x80 three", "one two three"},
           {&profiles::surface, "\ta\r\n\r\nb\t c\xC2\xA0", "a b   c"},
           {&profiles::surface, "  keep  inner", "keep  inner"},
           {&profiles::capture, "a # b", "a \\# b"},
           {&profiles::capture, "#h", "#h"},
           {&profiles::capture, "a#b", "a#b"},
           {&profiles::capture, "###### x", "\\###### x"},
           {&profiles::capture, "####### x", "####### x"},
           {&profiles::capture, "a #", "a #"},
           {&profiles::capture, "a*b`c", "a\\*b\\`c"},
           {&profiles::capture, "a[b]", "a\\[b\\]"},
           {&profiles::capture, "a|b>c",
            "a\xEF\xBD\x9C"
            "b\xEF\xBC\x9E"
            "c"},
           {&profiles::capture, "a<!--b", "a\xEF\xBC\x9C!--b"},
           {&profiles::capture, "___x__", "\\_\\__x\\_\\_"},
           {&profiles::capture, "a_b", "a_b"},
           {&profiles::label, "#1",
            "\xEF\xBC\x83"
            "1"},
           {&profiles::label, "<>`|*#[]_",
            "\xEF\xBC\x9C\xEF\xBC\x9E\xEF\xBD\x80\xEF\xBD\x9C\xEF\xBC\x8A\xEF\xBC\x83\xEF\xBC\xBB\xEF\xBC\xBD_"},
           {&profiles::prose, "**bold** <b> #1\nnext", "**bold** <b> #1 next"},
           {&profiles::surface, "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98s\xE2\x80\x99",
            "\xE2\x80\xB3q\xE2\x80\xB3 \xE2\x80\x98s\xE2\x80\x99"},
           {&profiles::capture, "\xE2\x80\x9Cq\xE2\x80\x9D", "\xE2\x80\x9Cq\xE2\x80\x9D"},
       }) {
    EXPECT_EQ(escape_human_text(c.in, *c.profile), c.out) << c.profile->name << ": " << c.in;
  }
}

TEST(EscapeHumanText, BoundCutsAtUtf16UnitsAndNeverSplitsAPair) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string letters90(90, 'x');
  // The ellipsis comes on top of the bound, so a cut result can be 81 units long here.
  EXPECT_EQ(escape_human_text(letters90, profiles::label, 80), std::string(80, 'x').append(ellipsis));
  EXPECT_EQ(escape_human_text(letters90, profiles::label), letters90);  // only the caller's bound cuts
  const std::string emoji = "\xF0\x9F\x98\x80";
  // The emoji takes two UTF-16 units, making 81 in all. A cut at 80 would fall inside the pair, so
  // the whole emoji goes and 79 letters remain.
  EXPECT_EQ(escape_human_text(std::string(79, 'x') + emoji, profiles::label, 80),
            std::string(79, 'x').append(ellipsis));
  // 78 letters and the pair make exactly 80 units, which is not longer than the bound, so nothing
  // is cut.
  EXPECT_EQ(escape_human_text(std::string(78, 'x') + emoji, profiles::label, 80), std::string(78, 'x') + emoji);
  EXPECT_EQ(escape_human_text("ab", profiles::label, 0), ellipsis);
  EXPECT_EQ(escape_human_text("", profiles::label, 0), "");
  EXPECT_EQ(escape_human_text("ab", profiles::label, 2), "ab");
}

TEST(EscapeHumanText, RulesTableIsMeasuredFromThePolicy) {
  using F = ApparatusForm;
  struct Row {
    std::string_view ch;
    F stored, shown;
    bool agree;
  };
  // The shown column is measured on the stored text, not on the raw character. A * is stored as \*
  // and the surface then widens the star but keeps the backslash, giving both forms and no
  // agreement. A < is already full-width when stored, so the second crossing changes nothing. The
  // surface never touches _, which therefore agrees although its form varies.
  const std::vector<Row> expected = {
      {"<", F::full_width, F::full_width, true},
      {">", F::full_width, F::full_width, true},
      {"`", F::backslash_escaped, F::backslash_escaped_and_full_width, false},
      {"|", F::full_width, F::full_width, true},
      {"*", F::backslash_escaped, F::backslash_escaped_and_full_width, false},
      {"#", F::varies_by_context, F::varies_by_context, false},
      {"[", F::backslash_escaped, F::backslash_escaped_and_full_width, false},
      {"]", F::backslash_escaped, F::backslash_escaped_and_full_width, false},
      {"_", F::varies_by_context, F::varies_by_context, true},
      {"\xE2\x80\x9C", F::unchanged, F::straight_double_prime, false},
      {"\xE2\x80\x9D", F::unchanged, F::straight_double_prime, false},
  };
  // The rows written out are the ones the policy gives when it is run.
  for (const std::vector<ApparatusStage>& table : {escaping_rules_table(), probe_escaping_rules()}) {
    // This must be an ASSERT: a size mismatch has to end the test before the loop indexes past the
    // shorter list.
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i].ch, expected[i].ch);
      EXPECT_EQ(table[i].display, expected[i].ch);
      EXPECT_EQ(table[i].stored, expected[i].stored) << expected[i].ch;
      EXPECT_EQ(table[i].shown, expected[i].shown) << expected[i].ch;
      EXPECT_EQ(table[i].agree, expected[i].agree) << expected[i].ch;
    }
  }
  EXPECT_EQ(apparatus_form_text(F::straight_double_prime), "rewritten to a straight double-prime (\xE2\x80\xB3)");
  // A character found in the output in none of its known forms is reported as varying by context.
  EXPECT_EQ(apparatus_form("*", "gone"), F::varies_by_context);
}

TEST(EscapeHumanTextAgainstNode, InvisibleSetEqualsJavaScriptsPropertyClass) {
  MORVIK_REQUIRE_NODE();
  std::string expected;
  char line[32];
  // Each run of matching characters becomes one line of inclusive hex bounds, so a lone U+00AD
  // gives "ad-ad". Setting c to hi lets the loop resume just after the run.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!is_default_ignorable_or_format(c)) continue;
    char32_t hi = c;
    while (hi < 0x10FFFF && is_default_ignorable_or_format(hi + 1)) ++hi;
    std::snprintf(line, sizeof line, "%x-%x\n", static_cast<unsigned>(c), static_cast<unsigned>(hi));
    expected += line;
    c = hi;
  }
  // The script counts one past U+10FFFF so that a run reaching the last code point is still closed
  // and printed. It treats surrogates as not matching, so the predicate must return false for them
  // as well.
  const std::string actual = testing::run_node(
      "const re = /[\\p{Default_Ignorable_Code_Point}\\p{Cf}]/u; const out = []; let lo = -1;\n"
      "for (let c = 0; c <= 0x110000; c++) {\n"
      "  const m = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) && re.test(String.fromCodePoint(c));\n"
      "  if (m && lo < 0) lo = c;\n"
      "  if (!m && lo >= 0) { out.push(lo.toString(16) + '-' + (c - 1).toString(16)); lo = -1; }\n"
      "}\n"
      "process.stdout.write(out.join('\\n') + '\\n');\n",
      "");
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace morvik::engine
