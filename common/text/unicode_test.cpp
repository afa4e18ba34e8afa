#include "common/text/unicode.hpp"

#include <gtest/gtest.h>

#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::text {
namespace {

TEST(Unicode, LowerCasingUsesTheFullRootMappingWithFinalSigma) {
  struct Case {
    std::string_view in, out;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"C:/Users/ANN", "c:/users/ann"},
           {"ΟΔΟΣ ΟΔΟΣ", "οδος οδος"},               // final sigma at the end of each word
           {"ΣΑ", "σα"},                             // not final inside a word
           {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // İ: root locale, not Turkish
           {"\xC3\x84rger", "\xC3\xA4rger"},
           {"Stra\xC3\x9F"
            "e",
            "stra\xC3\x9F"
            "e"},
           {"a\xFF"
            "B",
            "a\xEF\xBF\xBD"
            "b"},  // invalid bytes are replaced, not passed on
       }) {
    EXPECT_EQ(to_lower(c.in), c.out) << c.in;
  }
  // One character on its own has no context: a lone capital sigma is the ordinary small sigma.
  EXPECT_EQ(lower_mapping(U'Σ'), U"σ");
  EXPECT_EQ(lower_mapping(U'İ'), U"i\u0307");
}

TEST(Unicode, TrimmingRemovesWhiteSpaceCharactersOnly) {
  const std::string_view text = " \t\xC2\xA0x y\xE2\x80\x83\n";  // NBSP before, EM SPACE after
  EXPECT_EQ(trim_white_space(text), "x y");
  EXPECT_EQ(trim_white_space_start(text), "x y\xE2\x80\x83\n");
  EXPECT_EQ(trim_white_space_end(text), " \t\xC2\xA0x y");
  // A zero-width space is not White_Space, and an invalid byte stops the trim.
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx "), "\xE2\x80\x8Bx");
  EXPECT_EQ(trim_white_space(" x\xFF "), "x\xFF");
  EXPECT_EQ(trim_white_space(" \n "), "");
}

TEST(Unicode, LettersAndNumbersOfEveryScriptCount) {
  struct Case {
    char32_t c;
    bool alphanumeric;
  };
  for (const auto& c : std::initializer_list<Case>{{U'a', true},
                                                   {U'7', true},
                                                   {U'é', true},
                                                   {U'ж', true},
                                                   {U'٣', true},  // Arabic-Indic digit (Nd)
                                                   {U'Ⅻ', true},  // Roman numeral (Nl)
                                                   {U'½', true},  // vulgar fraction (No)
                                                   {U'_', false},
                                                   {U'-', false},
                                                   {U'\u00A0', false},
                                                   {U'\u0307', false}}) {
    EXPECT_EQ(is_alphanumeric(c.c), c.alphanumeric) << static_cast<unsigned>(c.c);
  }
}

TEST(Unicode, DecodingAndEncodingRoundTripAndReplaceInvalidBytes) {
  EXPECT_EQ(utf8_to_utf32("a\xC3\xA9\xF0\x9F\x98\x80"), U"aé😀");
  // Each maximal invalid subpart is one U+FFFD, as `lossy_utf8` repairs it.
  for (const std::string_view bad :
       {"a\xE2\x82z", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x9F\x98", "\x80\xBF"}) {
    EXPECT_EQ(utf8_to_utf32(bad), utf8_to_utf32(lossy_utf8(bad))) << bad;
  }
  EXPECT_EQ(utf8_to_utf32("a\xE2\x82z"), U"a\uFFFDz");
  EXPECT_EQ(utf8_to_utf32("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");
  // Runs of ASCII longer and shorter than the eight bytes read at once, around characters and
  // invalid bytes on either side of such a window.
  EXPECT_EQ(utf8_to_utf32("abcdefgh\xC3\xA9ijklmnopqrstu\xFF"
                          "vwxyz0123456789\xE2\x82"),
            U"abcdefgh\u00E9ijklmnopqrstu\uFFFDvwxyz0123456789\uFFFD");
  std::string out;
  for (char32_t c : std::u32string(U"aé😀")) append_utf8(out, c);
  append_utf8(out, 0xD800);  // a lone surrogate is no character
  EXPECT_EQ(out, "a\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(OsError, TextIsTheSystemMessageWithTheCode) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::error_code(13, std::system_category())), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace morvik::text
