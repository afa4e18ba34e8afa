#include "common/text/utf8.hpp"

#include <gtest/gtest.h>

namespace morvik::text {
namespace {

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const std::string_view fffd = "\xEF\xBF\xBD";
  for (const auto& c : std::initializer_list<Case>{
           {"plain", "plain"},
           {"caf\xC3\xA9", "caf\xC3\xA9"},
           {"a\xFF"
            "b",
            "a\xEF\xBF\xBD"
            "b"},
           // A truncated three-byte sequence is one maximal subpart.
           {"\xE2\x82", "\xEF\xBF\xBD"},
           // An overlong lead byte and its continuation are two subparts.
           {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
           // A surrogate: ED A0 80 is three subparts (A0 is out of range after ED).
           {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
       }) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
  EXPECT_EQ(lossy_utf8("\x80"), fffd);
}

// Each sequence stands at every offset of a run of ASCII, so it falls on every position of the
// eight-byte words the check reads plain text in, and is followed by more ASCII or by nothing.
TEST(Utf8, ValidityIsExactWhereverASequenceStandsInAsciiText) {
  const std::initializer_list<std::string_view> valid = {
      "\xC2\x80",     "\xDF\xBF",     "\xE0\xA0\x80",     "\xED\x9F\xBF",
      "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",
  };
  const std::initializer_list<std::string_view> invalid = {
      "\x80",
      "\xBF",
      "\xFE",
      "\xFF",
      "\xF5\x80\x80\x80",  // no lead byte
      "\xC0\x80",
      "\xC1\xBF",
      "\xE0\x9F\xBF",
      "\xF0\x8F\xBF\xBF",  // overlong
      "\xED\xA0\x80",
      "\xED\xBF\xBF",      // surrogates
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xC2\x41",
      "\xE2\x82\x41",  // continuation missing
  };
  for (std::size_t offset = 0; offset <= 17; ++offset) {
    const std::string before(offset, 'a');
    for (const std::string_view tail : {std::string_view(""), std::string_view("bbbbbbbbbbbbbbbbb")}) {
      const auto check = [&](std::string_view middle, bool ok) {
        const std::string text = before + std::string(middle) + std::string(tail);
        EXPECT_EQ(is_valid_utf8(text), ok) << offset << " " << text;
        EXPECT_EQ(valid_utf8_prefix(text), ok ? text.size() : offset) << offset << " " << text;
      };
      for (const std::string_view c : valid) {
        check(c, true);
        for (std::size_t cut = 1; cut < c.size(); ++cut) check(c.substr(0, cut), false);
      }
      for (const std::string_view c : invalid) check(c, false);
    }
  }
}

// Every lead byte followed by bytes of every range that matters to the second and later bytes,
// cut at every length: the checker's length is the decoder's wherever the decoder finds a valid
// character, and nothing elsewhere.
TEST(Utf8, TheCharacterLengthIsTheDecodersForEveryLeadAndFollowingByte) {
  constexpr unsigned char follow[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xF4, 0xFF};
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (const unsigned char b1 : follow) {
      for (const unsigned char b2 : follow) {
        for (const unsigned char b3 : follow) {
          const char full[] = {static_cast<char>(lead), static_cast<char>(b1), static_cast<char>(b2),
                               static_cast<char>(b3)};
          for (std::size_t size = 1; size <= 4; ++size) {
            const std::string_view bytes(full, size);
            const CheckedUtf8Char c = decode_utf8_checked(bytes, 0);
            ASSERT_EQ(utf8_char_length_at(bytes, 0), c.valid ? c.length : 0)
                << std::hex << lead << " " << +b1 << " " << +b2 << " " << +b3 << " cut at " << size;
          }
        }
      }
    }
  }
}

TEST(Utf8, AnOverlongTextIsCutAtACharacterWithTheCutSaid) {
  EXPECT_EQ(cut_with_note("short", 5), "short");
  EXPECT_EQ(cut_with_note("abcdef", 4), "abcd\u2026 (cut short: 6 bytes in all)");
  // "é" is two bytes: a cut inside it keeps the character out.
  EXPECT_EQ(cut_with_note("ab\u00e9cd", 3), "ab\u2026 (cut short: 6 bytes in all)");
  EXPECT_EQ(cut_with_note(std::string(5000, 'x')).size(),
            k_outside_text_bytes + std::string_view("\u2026 (cut short: 5000 bytes in all)").size());
}

TEST(Utf8, CompletePrefixHoldsBackOnlyAPossibleCharacter) {
  EXPECT_EQ(complete_utf8_prefix("ab\xE2\x82"), 2u);  // euro sign cut short
  EXPECT_EQ(complete_utf8_prefix("ab\xE2\x82\xAC"), 5u);
  EXPECT_EQ(complete_utf8_prefix("ab\xFF"), 3u);      // never valid: let it through
  EXPECT_EQ(complete_utf8_prefix("ab\xE0\x80"), 4u);  // overlong start: already invalid
  EXPECT_EQ(complete_utf8_prefix(""), 0u);
}

// One character at a time, by the same rule: the length is the character's or the maximal invalid
// subpart's, and only the checked form tells a U+FFFD in the input from bytes read as one.
TEST(Utf8, DecodingTellsAReplacementCharacterInTheInputFromInvalidBytes) {
  struct Case {
    std::string_view in;
    char32_t value;
    std::size_t length;
    bool valid;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"A", U'A', 1, true},
           {"\xC3\xA9!", U'\u00E9', 2, true},
           {"\xEF\xBF\xBD", U'\uFFFD', 3, true},
           {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
           {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
           {"\xEF\xBF", U'\uFFFD', 2, false},
           {"\xF0\x9F\x98z", U'\uFFFD', 3, false},
           {"\xE0\x80\x80", U'\uFFFD', 1, false},
           {"\xED\xA0\x80", U'\uFFFD', 1, false},
           {"\xC0\xAF", U'\uFFFD', 1, false},
           {"\x80", U'\uFFFD', 1, false},
       }) {
    const CheckedUtf8Char d = decode_utf8_checked(c.in, 0);
    EXPECT_EQ(d.value, c.value) << c.in;
    EXPECT_EQ(d.length, c.length) << c.in;
    EXPECT_EQ(d.valid, c.valid) << c.in;
    EXPECT_EQ(decode_utf8_at(c.in, 0).length, c.length) << c.in;
  }
  EXPECT_EQ(lossy_utf8("\xE0\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Every character no reader sees is shown as a mark, the controls below U+0080 as their pictures
// as before; what a reader does see, right-to-left scripts and invalid bytes among it, stays.
TEST(Utf8, ShownTextMarksEveryUnseenCharacterAndKeepsTheRest) {
  struct Case {
    std::string_view in;
    std::string_view shown;
    Unshowable unshowable;  // refused where a name must read as it is stored
  };
  using enum Unshowable;
  for (const auto& c : std::initializer_list<Case>{
           {"plain words", "plain words", none},
           {std::string_view("a\0b", 3), "a\u2400b", nul},
           {"a\tb\nc\rd", "a\u2409b\u240Ac\u240Dd", none},
           {"\x1b[31mred\x07\x7f", "\u241B[31mred\u2407\u2421", control},
           {"next\u0085line", "next<U+0085>line", control},
           {"\u009B31m", "<U+009B>31m", control},
           {"a\u2028b\u2029c", "a<U+2028>b<U+2029>c", line_separator},
           {"Update Notes\u202Egnp.exe", "Update Notes<U+202E>gnp.exe", direction_override},
           {"\u202A\u202B\u202C\u202D", "<U+202A><U+202B><U+202C><U+202D>", direction_override},
           {"\u202A\u202B\u202C", "<U+202A><U+202B><U+202C>", direction_embedding},
           {"\u2066x\u2067y\u2068z\u2069", "<U+2066>x<U+2067>y<U+2068>z<U+2069>", direction_isolate},
           {"\u061C\u200E\u200F", "<U+061C><U+200E><U+200F>", direction_mark},
           {"Update Notes\u200Bgnp.exe", "Update Notes<U+200B>gnp.exe", zero_width},
           {"\uFEFFnotes\u2060", "<U+FEFF>notes<U+2060>", zero_width},
           {"\u200B\u200E", "<U+200B><U+200E>", direction_mark},
           // The first kind found is the first in the list, wherever it stands.
           {std::string_view("\u202E\u2028\x01\0", 8), "<U+202E><U+2028>\u2401\u2400", nul},
           {"\u2028\u202E\x01", "<U+2028><U+202E>\u2401", control},
           {"caf\u00e9 \u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 \U0001F600",
            "caf\u00e9 \u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 \U0001F600", none},
           {"\u00a0\u200d\u2027\u202f\u2065\u206a", "\u00a0\u200d\u2027\u202f\u2065\u206a", none},
           {"bad \xFF\xC2 end", "bad \xFF\xC2 end", none},
           {"cut \xE2\x80", "cut \xE2\x80", none},
       }) {
    const std::string shown = shown_controls(c.in);
    EXPECT_EQ(shown, c.shown) << c.in;
    EXPECT_EQ(shown_controls(shown), shown) << c.in << ": marked text comes back unchanged";
    EXPECT_EQ(unshowable_in(c.in), c.unshowable) << c.in;
  }
}

}  // namespace
}  // namespace morvik::text
