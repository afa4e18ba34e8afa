#include "engine/core/ledger/text_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace morvik::engine::ledger {
namespace {

// A line or paragraph separator is found wherever it stands in a text of any length, and no
// character beside them (one bit away, or the same low bits) is taken for one.
TEST(LedgerTextRules, LineSeparatorsAreFoundAtEveryPlace) {
  for (std::size_t size = 1; size <= 9; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (const char32_t c : {char32_t{0x2028}, char32_t{0x2029}, char32_t{0x2027}, char32_t{0x202A},
                               char32_t{0x12028}, char32_t{0x80002029}}) {
        std::u32string text(size, U'a');
        text[at] = c;
        EXPECT_EQ(has_line_separator(text), c == 0x2028 || c == 0x2029)
            << "U+" << std::hex << static_cast<std::uint32_t>(c) << " at " << at << " of " << size;
      }
    }
  }
  EXPECT_FALSE(has_line_separator(U""));
}

TEST(LedgerTextRules, IdentitiesFoldToWhatAReaderSees) {
  struct Case {
    std::u32string_view written;
    std::u32string_view key;
  };
  for (const Case& c : std::initializer_list<Case>{
           {U"D\u2011003", U"D-003"},            // non-breaking hyphen
           {U"D-\u0660\u0660\u0662", U"D-002"},  // Arabic-Indic digits
           {U"D\u2010\u0663", U"D-3"},           // hyphen, Arabic-Indic three
           {U"D-\u09EA", U"D-4"},                // Bengali four
           {U"\uFF24-\uFF10\uFF11", U"D-01"},    // full-width letter and digits
           {U"D\u200B-012", U"D-012"},           // zero-width space
           {U"D\u2212012", U"D-012"},            // minus sign
           {U"D\U00010D6E7", U"D-7"},            // a dash newer than the Unicode tables
           {U"d-002", U"D-002"},                 // lower case
           {U"stra\u00DFe", U"STRASSE"},         // one character upper-cases to two
           {U"  \u00A0D-9\u00A0 ", U"D-9"},
       }) {
    EXPECT_EQ(to_utf8(ledger_compare_key(c.written)), to_utf8(c.key)) << to_utf8(c.written);
  }
  // What the fold must keep apart: leading zeros and letters that only look like a D.
  EXPECT_NE(ledger_compare_key(U"d-02"), ledger_compare_key(U"D-2"));
  EXPECT_NE(ledger_compare_key(U"\u0500-2"), ledger_compare_key(U"D-2"));  // Cyrillic komi de
  EXPECT_NE(ledger_compare_key(U"\u1D05-2"), ledger_compare_key(U"D-2"));  // small capital D
}

TEST(LedgerTextRules, MatchKeyKeepsLetterCaseAndCollapsesGaps) {
  struct Case {
    std::u32string_view in;
    std::u32string_view out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {U"", U""},
           {U"  Holds until:  ", U"Holds until:"},
           {U"Holds\u2028until:", U"Holds until:"},
           {U"Holds \u3000\t until:", U"Holds until:"},
           {U"\uFF33\uFF54\uFF41\uFF54\uFF55\uFF53", U"Status"},
           {U"status", U"status"},
           {U"\u200B\u2060\u00AD\u2800", U""},
       }) {
    EXPECT_EQ(to_utf8(ledger_match_key(c.in)), to_utf8(c.out)) << to_utf8(c.in);
  }
}

// The match key as its definition reads, step by step, to hold the fast path to it.
Text match_key_by_definition(TextView text) {
  Text folded = nfkc(delete_invisibles(text));
  for (char32_t& c : folded) c = is_dash(c) ? U'-' : ascii_digit_of(c);
  Text gaps;
  for (char32_t c : folded) {
    if (is_perceived_gap(c)) {
      if (gaps.empty() || !is_perceived_gap(gaps.back())) gaps.push_back(U'\u2028');
    } else {
      gaps.push_back(c);
    }
  }
  std::replace(gaps.begin(), gaps.end(), U'\u2028', U' ');
  return Text(trim_cm_whitespace(collapse_cm_whitespace(gaps)));
}

TEST(LedgerTextRules, MatchKeyAgreesWithItsDefinitionOnMixedText) {
  const std::u32string_view alphabet =
      U"aZ09 -:*\t\n\u00A0\u00AD\u0301\u0663\u2011\u2014\u2028\u200B\u3000\uFF24\uFEFF\u2163\U0001D7CE";
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(0, 12);
  for (int round = 0; round < 3000; ++round) {
    Text s;
    for (std::size_t n = length(random); n > 0; --n) s.push_back(alphabet[pick(random)]);
    ASSERT_EQ(to_utf8(ledger_match_key(s)), to_utf8(match_key_by_definition(s))) << to_utf8(s);
  }
}

TEST(LedgerTextRules, TrimsAndCollapsesUseTheirOwnSets) {
  EXPECT_EQ(to_utf8(trim_js(U"\uFEFF x \u00A0")), "x");
  EXPECT_EQ(to_utf8(trim_cm_whitespace(U"\uFEFF x \u00A0")), to_utf8(U"\uFEFF x \u00A0"));
  EXPECT_EQ(to_utf8(trim_js(U"\u0085x\u0085")), to_utf8(U"\u0085x\u0085"));
  EXPECT_EQ(to_utf8(trim_js(U" \t ")), "");
  EXPECT_EQ(to_utf8(collapse_cm_whitespace(U" a \t\n b\u00A0\u00A0c ")), to_utf8(U" a b\u00A0\u00A0c "));
  EXPECT_EQ(to_utf8(collapse_js_whitespace(U" a \t\n b\u00A0\u00A0c ")), " a b c ");
}

TEST(LedgerTextRules, PlainInlineTextResolvesMarkupAsARendererDoes) {
  struct Case {
    std::u32string_view in;
    std::u32string_view out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {U"**D-900** \u2014 the platform decision", U"D-900 \u2014 the platform decision"},
           {U"[D-020](./x) \u2014 why", U"D-020 \u2014 why"},
           {U"[D-020](./x(y)z) \u2014 why", U"D-020 \u2014 why"},
           {U"D\\-020", U"D-020"},
           {U"&#68;&ndash;020", U"D\u2013020"},
           {U"&#x44;&#X2d;1", U"D-1"},
           {U"&amp;#68;", U"&#68;"},  // references resolve once
           {U"&zz9; &NDASH; &#0; &#xD800; &#12345678;", U"&zz9; &NDASH; &#0; &#xD800; &#12345678;"},
           {U"<span>D-020</span>", U"D-020"},
           {U"<a href=\"x\">D-1</a>", U"D-1"},
           {U"a < b > c", U"a < b > c"},
           {U"![alt](picture)", U"alt"},
           {U"[a][b]", U"a"},
           {U"[[x]](y)", U"x"},
           {U"[]", U"[]"},
           {U"_D-022_ and `D-1` and ~~x~~", U"D-022 and D-1 and x"},
           {U"D_020", U"D020"},
           {U"\\\\*x*", U"\\x"},
           {U"", U""},
       }) {
    EXPECT_EQ(to_utf8(plain_inline_text(c.in)), to_utf8(c.out)) << to_utf8(c.in);
  }
}

// A text holding only tags and delimiters skips the references, links and escapes. An escape of a
// letter changes nothing yet takes the text the whole way, so the same text with one after it
// must read the same, up to the escape and the white space the trim would have removed before it.
TEST(LedgerTextRules, DelimiterOnlyTextReadsAsTheFullRenderingDoes) {
  const std::u32string_view alphabet = U"aD-1: *_~`<>/=\"' \t\u00A0\u2014!span";
  std::mt19937 random(5);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(0, 16);
  for (int round = 0; round < 5000; ++round) {
    Text s;
    for (std::size_t n = length(random); n > 0; --n) s.push_back(alphabet[pick(random)]);
    Text full = plain_inline_text(s + U"\\q");
    ASSERT_TRUE(full.ends_with(U"\\q")) << to_utf8(s);
    full.resize(full.size() - 2);
    ASSERT_EQ(to_utf8(plain_inline_text(s)), to_utf8(trim_js(full))) << to_utf8(s);
  }
}

TEST(LedgerTextRules, LinkUnwrappingStopsAfterFourPasses) {
  // Each pass peels one level of brackets; a fifth level stays, so a pathological text cannot spin.
  EXPECT_EQ(to_utf8(plain_inline_text(U"[[[[x]]]]")), "x");
  EXPECT_EQ(to_utf8(plain_inline_text(U"[[[[[x]]]]]")), "[x]");
}

}  // namespace
}  // namespace morvik::engine::ledger
