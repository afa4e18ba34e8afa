#include "ide/terminal/output_decoder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/text/utf8.hpp"
#include "ide/terminal/terminal_event.hpp"

namespace morvik::ide {
namespace {

struct Decoded {
  std::string text;
  int answers = 0;
};

Decoded decode_in_pieces(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  OutputDecoder decoder;
  Decoded out;
  std::size_t at = 0;
  // Each piece is read on its own, as the screen reads it: a character split between pieces would
  // read as U+FFFD twice.
  const auto take = [&](std::string_view read) {
    OutputDecoder::Piece piece = decoder.take(read);
    out.text += text::lossy_utf8(piece.text);
    out.answers += piece.answer_query;
  };
  for (std::size_t cut : cuts) {
    take(bytes.substr(at, cut - at));
    at = cut;
  }
  take(bytes.substr(at));
  out.text += decoder.finish();
  return out;
}

TEST(OutputDecoder, GivesTheSameTextWhereverTheReadsAreCut) {
  // A query first, characters of two, three and four bytes, an invalid byte, a surrogate's
  // encoding, and a character cut off by the end of the output.
  const std::string bytes = "\x1b[6n$ caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 \xff x \xed\xa0\x80 end\xf0\x9f\x98";
  const std::string expected =
      "$ caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 \xef\xbf\xbd x \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd end\xef\xbf\xbd";
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    const Decoded d = decode_in_pieces(bytes, {cut});
    EXPECT_EQ(d.text, expected) << "cut at " << cut;
    EXPECT_EQ(d.answers, 1) << "cut at " << cut;
  }
  std::vector<std::size_t> every_byte;
  for (std::size_t i = 1; i < bytes.size(); ++i) every_byte.push_back(i);
  const Decoded d = decode_in_pieces(bytes, every_byte);
  EXPECT_EQ(d.text, expected);
  EXPECT_EQ(d.answers, 1);
}

// 70 bytes of text, then a query.
std::string late_query() {
  std::string s(70, 'x');
  s.append("\x1b[6n");
  return s;
}

TEST(OutputDecoder, AnswersOnlyAQueryNearTheStart) {
  struct Case {
    std::string label;
    std::string bytes;
    std::vector<std::size_t> cuts;
    int answers;
    std::string text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"in the first read", late_query(), {}, 1, std::string(70, 'x')},
           {"after more than 64 bytes came", late_query(), {40, 70}, 0, late_query()},
           {"a second query passes through", "\x1b[6nA\x1b[6n", {}, 1, "A\x1b[6n"},
           {"a query's start held back is shown at the end", "ok\x1b[6", {}, 0, "ok\x1b[6"},
           {"no query at all: nothing is held", "$ ", {}, 0, "$ "},
       }) {
    const Decoded d = decode_in_pieces(c.bytes, c.cuts);
    EXPECT_EQ(d.answers, c.answers) << c.label;
    EXPECT_EQ(d.text, c.text) << c.label;
  }
  OutputDecoder decoder;
  EXPECT_EQ(decoder.take("$ ").text, "$ ") << "a short prompt is not held back";
}

TEST(TerminalEventJson, EscapesLikeAStandardJsonWriterWhereverTheSpecialBytesFall) {
  const std::string specials = "\"\\\x1b\n\r\t\b\f\x01\x7f\xc3\xa9/";
  for (std::size_t offset = 0; offset < 17; ++offset) {
    for (char special : specials) {
      std::string data = std::string(offset, 'a') + special + std::string(9, 'b');
      if (static_cast<unsigned char>(special) >= 0x80)
        data = std::string(offset, 'a') + "\xc3\xa9" + std::string(9, 'b');
      const std::string expected = R"({"kind":"output","data":)" + nlohmann::json(data).dump() + "}";
      EXPECT_EQ(output_event_json(data), expected) << offset << " " << static_cast<int>(special);
    }
  }
}

}  // namespace
}  // namespace morvik::ide
