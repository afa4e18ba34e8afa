#include "engine/core/ledger/unicode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/icu.hpp"
#include "common/text/unicode.hpp"

namespace morvik::engine::ledger {
namespace {

// Every character of the first two planes, alone, lower- and upper-cases as the full mappings of
// the root locale do: the characters that map to themselves are passed without those mappings,
// so a property that disagreed with them would show here.
TEST(LedgerUnicode, EveryCharacterMapsAsTheFullCaseMappingsSay) {
  std::vector<std::string> wrong;
  for (char32_t c = 0; c < 0x20000 && wrong.size() < 5; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const Text one(1, c);
    if (to_lower(one) != to_text(text::to_lower(to_utf8(one))))
      wrong.push_back("lower U+" + std::to_string(static_cast<unsigned>(c)));
    if (to_upper(one) != text::upper_mapping(c)) wrong.push_back("upper U+" + std::to_string(static_cast<unsigned>(c)));
  }
  EXPECT_TRUE(wrong.empty()) << wrong.front();
}

TEST(LedgerUnicode, CaseMappingsKeepTheirContextAndLengthChanges) {
  struct Case {
    Text text;
    Text lower;
    Text upper;
  };
  for (const Case& c : std::initializer_list<Case>{
           {U"Locked \u2014 Note", U"locked \u2014 note", U"LOCKED \u2014 NOTE"},
           {U"\u0391\u03A3 \u0392", U"\u03B1\u03C2 \u03B2", U"\u0391\u03A3 \u0392"},  // final sigma
           {U"\u0130x", U"i\u0307x", U"\u0130X"},
           {U"Stra\u00DFe", U"stra\u00DFe", U"STRASSE"},
           {U"\u212A-1", U"k-1", U"\u212A-1"},  // the Kelvin sign lowers to an ASCII letter
           {U"", U"", U""},
       }) {
    EXPECT_EQ(to_lower(c.text), c.lower) << to_utf8(c.text);
    EXPECT_EQ(to_upper(c.text), c.upper) << to_utf8(c.text);
  }
}

// Every length of encoding, at the edges of each, and the values no character is, which become
// U+FFFD: the text is written into room counted beforehand, so a miscount shows as a wrong text.
TEST(LedgerUnicode, TextsEncodeAsUtf8AtEveryLength) {
  struct Case {
    Text text;
    std::string utf8;
  };
  for (const Case& c : std::initializer_list<Case>{
           {U"", ""},
           {U"a\u007F", "a\x7F"},
           {U"\u0080\u07FF", "\xC2\x80\xDF\xBF"},
           {U"\u0800\u2014\uFFFF", "\xE0\xA0\x80\xE2\x80\x94\xEF\xBF\xBF"},
           {U"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
           {Text{U'x', char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, U'y'},
            "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy"},
           // Every edge in one text, four characters at a time and a rest, and a value with its top bit set.
           {Text{U'a', char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF}, char32_t{0x10000},
                 char32_t{0x10FFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}, U'z'},
            "a\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\xEF\xBF\xBD\xEF\xBF\xBDz"},
       }) {
    std::string expected;
    for (char32_t ch : c.text) text::append_utf8(expected, ch);
    EXPECT_EQ(to_utf8(c.text), c.utf8) << c.utf8;
    EXPECT_EQ(to_utf8(c.text), expected) << c.utf8;
    EXPECT_EQ(utf8_length(c.text), c.utf8.size()) << c.utf8;
  }
}

// ASCII and the en and em dashes are answered without ICU: every property must still be the one
// ICU gives, or a ledger's reading would change with whether its text reaches ICU.
TEST(LedgerUnicode, PropertiesAnsweredWithoutIcuAreIcusAnswers) {
  const morvik::text::LibIcu& icu = morvik::text::libicu();
  const auto in = [&](char32_t c, std::uint32_t mask) {
    return (icu.category_mask(static_cast<UChar32>(c)) & mask) != 0;
  };
  const auto has = [&](char32_t c, UProperty p) { return icu.has_binary_property(static_cast<UChar32>(c), p) != 0; };
  std::vector<char32_t> answered;
  for (char32_t c = 0; c < 0x80; ++c) answered.push_back(c);
  answered.push_back(0x2013);
  answered.push_back(0x2014);
  for (const char32_t c : answered) {
    const auto code = static_cast<unsigned>(c);
    EXPECT_EQ(is_default_ignorable(c), has(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) << code;
    EXPECT_EQ(is_format_char(c), in(c, U_GC_CF_MASK)) << code;
    EXPECT_EQ(is_space_separator(c), in(c, U_GC_ZS_MASK)) << code;
    EXPECT_EQ(is_decimal_digit(c), in(c, U_GC_ND_MASK)) << code;
    EXPECT_EQ(is_letter(c), in(c, U_GC_L_MASK)) << code;
    EXPECT_EQ(is_alphabetic(c), has(c, UCHAR_ALPHABETIC)) << code;
    EXPECT_EQ(is_white_space(c), has(c, UCHAR_WHITE_SPACE)) << code;
    EXPECT_EQ(is_number(c), in(c, U_GC_N_MASK)) << code;
    EXPECT_EQ(is_mark(c), in(c, U_GC_M_MASK)) << code;
    EXPECT_EQ(is_connector_punctuation(c), in(c, U_GC_PC_MASK)) << code;
    const bool inert = icu.int_property_value(static_cast<UChar32>(c), UCHAR_NFKC_QUICK_CHECK) == UNORM_YES &&
                       icu.combining_class(static_cast<UChar32>(c)) == 0;
    EXPECT_EQ(is_nfkc_inert(c), inert) << code;
  }
}

TEST(LedgerUnicode, UncommonCharactersAreEveryCharacterBeyondAsciiButTheDashes) {
  struct Case {
    std::string_view text;
    bool uncommon;
  };
  for (const Case c : std::initializer_list<Case>{
           {"", false},
           {"## D-1 \u2014 plain heading, long enough to be read a word at a time", false},
           {"\u2013\u2014\u2013\u2014\u2013\u2014 en and em dashes only", false},
           {"a word at a time, then \u00e9 near the end", true},
           {"\u2015", true},  // the horizontal bar shares the dashes' first two bytes
           {"\u2012 figure dash", true},
           {"0123456\u00a0", true},     // beyond ASCII in the last byte of a word
           {"01234567\xe2\x80", true},  // a cut dash
           {"\xff", true},
           // Around the sixteen-byte steps: beyond ASCII in the last byte of one, a dash across two.
           {"0123456789abcde\u00e9 and more than sixteen bytes after it", true},
           {"0123456789abcd\u2014 and more than sixteen bytes after it", false},
           {"0123456789abcdef0123456789abcd\u2014\u2014\u2014 then \u00e9", true},
       })
    EXPECT_EQ(holds_uncommon_characters(c.text), c.uncommon) << c.text;
}

}  // namespace
}  // namespace morvik::engine::ledger
