#include "engine/core/ledger/damage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/text/utf8.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {
namespace {

// The bytes judged the long way: not UTF-8, or decoding to a character of the damage.
bool non_text_decoded(std::string_view bytes) {
  return !morvik::text::is_valid_utf8(bytes) || has_non_text(TextView(to_text(bytes)));
}

// The one look at the bytes gives the verdict of the separate checks wherever the character stands
// against the sixteen- and eight-byte steps, whether text follows it or the bytes end there.
TEST(LedgerBytes, OneLookAtTheBytesAgreesWithDecodingThemFirst) {
  struct Case {
    std::string_view label;
    std::string_view bytes;
    bool non_text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"nothing", "", false},
           {"tab", "\t", false},
           {"line feed", "\n", false},
           {"carriage return", "\r\n", false},
           {"space and tilde", " ~", false},
           {"NUL", std::string_view("\0", 1), true},
           {"U+0001", "\x01", true},
           {"backspace", "\x08", true},
           {"vertical tab", "\x0B", true},
           {"form feed", "\x0C", true},
           {"U+000E", "\x0E", true},
           {"U+001F", "\x1F", true},
           {"DEL", "\x7F", true},
           {"U+0080", "\xC2\x80", true},
           {"next line", "\xC2\x85", true},
           {"U+009F", "\xC2\x9F", true},
           {"no-break space", "\xC2\xA0", false},
           {"e acute", "\xC3\xA9", false},
           {"em dash", "\xE2\x80\x94", false},
           {"byte-order mark", "\xEF\xBB\xBF", false},
           {"U+FFFD as written", "\xEF\xBF\xBD", true},
           {"U+FFFE", "\xEF\xBF\xBE", false},
           {"four bytes", "\xF0\x9F\x98\x80", false},
           {"U+10FFFF", "\xF4\x8F\xBF\xBF", false},
           {"lone continuation", "\x80", true},
           {"lone last continuation", "\xBF", true},
           {"overlong two bytes", "\xC0\xAF", true},
           {"overlong C1", "\xC1\xBF", true},
           {"overlong three bytes", "\xE0\x80\xAF", true},
           {"overlong four bytes", "\xF0\x80\x80\xAF", true},
           {"surrogate", "\xED\xA0\x80", true},
           {"above U+10FFFF", "\xF4\x90\x80\x80", true},
           {"lead F5", "\xF5\x80\x80\x80", true},
           {"byte FE", "\xFE", true},
           {"byte FF", "\xFF", true},
           {"two of three bytes", "\xE2\x82", true},
           {"three of four bytes", "\xF0\x9F\x98", true},
           {"one of two bytes", "\xC3", true},
           {"a lead where a continuation belongs", "\xC3\xC3\xA9", true},
           {"en dash", "\xE2\x80\x93", false},
           {"figure dash", "\xE2\x80\x92", false},
           {"CJK", "\xE4\xB8\xAD\xE6\x96\x87", false},
           {"combining acute", "e\xCC\x81", false},
           {"em dash then e acute", "\xE2\x80\x94\xC3\xA9", false},
           {"e acute then U+0080", "\xC3\xA9\xC2\x80", true},
           {"line separator", "\xE2\x80\xA8", false},
           {"paragraph separator", "\xE2\x80\xA9", false},
           {"line separator then U+FFFD", "\xE2\x80\xA8\xEF\xBF\xBD", true},
       }) {
    for (std::size_t at = 0; at < 64; ++at) {
      for (const bool last : {false, true}) {
        const std::string bytes = std::string(at, 'a') + std::string(c.bytes) + (last ? "" : "bcdefghijklmnopqrstu");
        EXPECT_EQ(has_non_text(std::string_view(bytes)), c.non_text)
            << c.label << " at " << at << (last ? " last" : "");
        EXPECT_EQ(non_text_decoded(bytes), c.non_text) << c.label << " at " << at << (last ? " last" : "");
        // The look that also tells whether the text holds a character beyond the two dashes.
        const TextLook look = look_at_text(bytes);
        EXPECT_EQ(look.non_text, c.non_text) << c.label << " at " << at << (last ? " last" : "");
        if (!c.non_text) {
          EXPECT_EQ(look.uncommon, holds_uncommon_characters(bytes))
              << c.label << " at " << at << (last ? " last" : "");
          EXPECT_EQ(look.line_separator,
                    bytes.find("\xE2\x80\xA8") != std::string::npos || bytes.find("\xE2\x80\xA9") != std::string::npos)
              << c.label << " at " << at << (last ? " last" : "");
        }
      }
    }
    // After a long run of ASCII, which the lines that follow it break up.
    for (const std::string_view run : {"x", "line\n", "cell\t|\r\n"}) {
      std::string bytes;
      while (bytes.size() < 4096) bytes += run;
      bytes += c.bytes;
      EXPECT_EQ(has_non_text(std::string_view(bytes)), c.non_text) << c.label << " after " << run;
      EXPECT_EQ(read_ledger_bytes(bytes)->non_text, c.non_text) << c.label << " after " << run;
      std::string taken = bytes;
      const auto reading = read_ledger_bytes(std::move(taken));
      EXPECT_EQ(reading->non_text, c.non_text) << c.label << " after " << run;
      // The reading's text is the bytes when they are UTF-8 and their decoding otherwise.
      EXPECT_EQ(reading->text(), decoded_utf8(bytes)) << c.label << " after " << run;
    }
  }
}

}  // namespace
}  // namespace morvik::engine::ledger
