/*
 * Checks the JSON writer from outside: the text it gives is compared with nlohmann's `dump()`,
 * with an escaper that goes byte by byte, or with text spelled out in the test, and is often
 * parsed again. The same bytes are reached by several roads (a parsed value, an ordered_json,
 * streaming calls, compact text placed whole), so a difference points at the road that broke. The
 * later tests turn to the conversions to and from ordered_json and to records whose fields hold
 * free JSON.
 */
#include "common/json/write.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/json/nlohmann.hpp"
#include "common/json/value.hpp"
#include "common/text/utf8.hpp"

namespace morvik::json {
namespace {

// A raw literal, so the parser decodes the escapes and the writer has to choose its own: U+0001
// goes out escaped again, while U+007F and U+2028 go out as plain UTF-8. The two integers are the
// ends of the 64-bit ranges, 2^64-1 and -2^63. No key repeats within an object, because
// ordered_json would fold repeats that the writer keeps, and the texts would differ.
const char* const k_sample = R"({
  "projects": [
    {
      "name": "Shop \"One\"",
      "repositories": [],
      "accounts": {"codex": "acc-1"},
      "nested": [[], {}, [1, -2, 2.5, true, null]],
      "path": "C:\\work\\shop",
      "control": "tab\there\u0001\u007f\u2028",
      "unicode": "caf\u00e9 \ud83d\ude00"
    }
  ],
  "big": 18446744073709551615,
  "small": -9223372036854775808
})";

TEST(JsonWrite, BothLayoutsMatchNlohmannByteForByte) {
  auto ordered = nlohmann::ordered_json::parse(k_sample);
  auto doc = parse(k_sample);
  ASSERT_TRUE(doc) << doc.error();
  for (Layout layout : {Layout::compact, Layout::pretty}) {
    Writer from_value(layout);
    from_value.value(doc->root());
    Writer from_ordered(layout);
    from_ordered.value(ordered);
    std::string expected = layout == Layout::pretty ? ordered.dump(2) : ordered.dump();
    EXPECT_EQ(from_value.text(), expected);
    EXPECT_EQ(from_ordered.text(), expected);
  }
  // `end_array` breaks the line only when the container's count is above zero, so the empty array
  // closes as `[]` while the object around it gets its line break.
  Writer empty(Layout::pretty);
  empty.begin_object();
  empty.key("projects");
  empty.begin_array();
  empty.end_array();
  empty.end_object();
  EXPECT_EQ(empty.text(), "{\n  \"projects\": []\n}");
}

TEST(JsonWrite, CompactTextIsPlacedAsItStandsAndLaidOutAgainWhenPretty) {
  // The second sample puts brackets, commas and colons inside strings, where they must not be laid
  // out. Its `"\\"` needs backslashes taken in pairs: were the second one read as a new escape, it
  // would swallow the closing quote and the rest would count as string.
  for (const std::string_view sample :
       {std::string_view(k_sample), std::string_view(R"(["a{b,c:d]e\"}", {"k:[": ",]"}, [], {}, "\\", 0])")}) {
    auto doc = parse(sample);
    ASSERT_TRUE(doc) << doc.error();
    Writer once;
    once.value(doc->root());
    for (Layout layout : {Layout::compact, Layout::pretty}) {
      Writer expected(layout), placed(layout);
      // Both writers stand two containers deep before the value, so `compact` has to start its
      // indentation from the open containers and not from zero.
      for (Writer* w : {&expected, &placed}) {
        w->begin_object();
        w->key("before");
        w->begin_array();
      }
      expected.value(doc->root());
      placed.compact(once.text());
      for (Writer* w : {&expected, &placed}) {
        // A value after the placed one shows that `compact` counted as one item of the array: the
        // comma before "after" depends on that count.
        w->string("after");
        w->end_array();
        w->end_object();
      }
      EXPECT_EQ(placed.text(), expected.text()) << sample;
    }
  }
}

TEST(JsonWrite, FloatsAreShortestRoundTripAndKeepTheirFraction) {
  // 1e15 and 1e16 stand on either side of the change to exponent notation, and 5e-324 is the
  // smallest double above zero. The sign of -0.0 is held only by the comparison of texts, since
  // -0.0 == 0.0 makes the comparison of doubles pass either way.
  for (double d : {2.0, 0.1, -0.0, 1e21, 1e-7, 1.5e300, 123456.789, 1e15, 1e16, 5e-324, 0.30000000000000004}) {
    Writer w;
    w.number(d);
    EXPECT_EQ(w.text(), nlohmann::ordered_json(d).dump()) << d;
    auto back = parse(w.text());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->root().float_value, d);
  }
  Writer w;
  w.number(2.0);
  EXPECT_EQ(w.text(), "2.0");
}

TEST(JsonWrite, InvalidUtf8IsRepairedInsteadOfThrowing) {
  Writer w;
  w.begin_object();
  w.key("k\xFF");
  // 0xC0 can't start a character and 0xAF can't stand alone, so each becomes its own U+FFFD. The
  // literal is split because `\xAF` would take the following `b` as another hex digit.
  w.string(
      "a\xC0\xAF"
      "b\x01");
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\\u0001\"}");
  EXPECT_TRUE(parse(w.text()));
}

// Long texts are looked through many bytes at a time: a byte to escape, a character of several
// bytes or a broken one is found wherever it stands, also across the steps' edges and close
// behind another.
TEST(JsonWrite, EscapesAndRepairsAnywhereInALongText) {
  // Forty filler bytes make every text long enough for a first step of thirty-two, and the piece
  // starts at each offset from 0 to 33. With the four-byte character at 31, that step passes 31
  // plain bytes, the character is taken across the edge up to 35, and the last 9 of 44 bytes go
  // through the padded tail.
  const std::string filler(40, 'x');
  const std::vector<std::pair<std::string, bool>> pieces{{"\"", true},
                                                         {"\\", true},
                                                         {"\n", true},
                                                         {"\x01", true},
                                                         {"\x7f", true},
                                                         {"caf\xC3\xA9", true},
                                                         {"\xF0\x9F\x98\x80", true},
                                                         {"\r\n", true},
                                                         {"\x1b[1m\"\\\x1b[0m", true},
                                                         {"caf\xC3\xA9\t\"", true},
                                                         {"\xFF", false},
                                                         {"\xE2\x82", false},
                                                         {"\xC0\xAF", false}};
  for (const auto& [piece, valid] : pieces) {
    for (std::size_t at = 0; at <= 33; ++at) {
      const std::string text = filler.substr(0, at) + piece + filler.substr(at);
      Writer repairing;
      repairing.string(text);
      EXPECT_EQ(repairing.text(), nlohmann::ordered_json(text::lossy_utf8(text)).dump()) << piece << " at " << at;
      Writer refusing(Style{.invalid_utf8 = InvalidUtf8::refuse});
      refusing.string(text);
      EXPECT_EQ(refusing.failure().has_value(), !valid) << piece << " at " << at;
      std::string raw;
      // The pieces that are not valid UTF-8 hold nothing to escape, and neither does the filler,
      // so for them the unchecked form must give back the input itself.
      append_escaped(raw, text);
      if (valid)
        EXPECT_EQ('"' + raw + '"', repairing.text()) << piece << " at " << at;
      else
        EXPECT_EQ(raw, text) << "bytes that are not UTF-8 pass through unchanged: " << piece << " at " << at;
    }
  }
}

// The escapes written one byte at a time, as the fast pass must give them: quote, backslash and
// controls escaped, every other byte (0x7f, bytes that are not UTF-8) as it is.
std::string escaped_byte_by_byte(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text) {
    // Where `char` is signed, bytes from 0x80 up would be negative, pass `c < 0x20` and be escaped
    // as controls.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
      case '\\':
        out += {'\\', ch};
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// Texts of every length and mix (terminal output with its colours and line ends, multi-byte and
// broken UTF-8, texts made almost only of escapes that outgrow the room first made for them), each
// written after text already in the string: the plain escaping passes every byte that needs no
// escape, and the quoted form repairs first and then escapes the same way.
TEST(JsonWrite, EscapingGivesTheBytesOfAByteByByteEscapingForAnyText) {
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::string pieces[] = {
      "\x1b[1;32m",       "\r\n",     "\"",   "\\",   "\x7f",        "\xc3\xa9", "\xe4\xb8\xad",
      "\xf0\x9f\x98\x80", "\xe4\xb8", "\xff", "\x80", "plain text ", "\t",       "\x01"};
  // The thousand line ends force a second round: the room first made is 15 + 1000 + 125 + 96 =
  // 1236 bytes, but the escaped text ends at 2015. Forty 0x01 bytes outgrow theirs too, at six
  // bytes each.
  std::vector<std::string> texts = {"", "a", std::string(16, '"'), std::string(40, '\x01'), std::string(1000, '\n')};
  // Lengths around 16 and 32 fall near the edges of the steps. Each is a lower bound, as the last
  // piece added may run past it.
  for (std::size_t length : {5u, 15u, 16u, 17u, 33u, 300u, 20000u}) {
    std::string text;
    while (text.size() < length) {
      text += rng() % 3 == 0 ? pieces[rng() % std::size(pieces)] : std::string(1, static_cast<char>(rng() % 256));
    }
    texts.push_back(text);
  }
  // Holds quotes of its own, which must stay as they are: only the appended text is escaped, and
  // the rollback after invalid UTF-8 must stop where that text began.
  const std::string before = "already \"here\" ";
  for (const std::string& text : texts) {
    std::string plain = before;
    append_escaped(plain, text);
    EXPECT_EQ(plain, before + escaped_byte_by_byte(text)) << text.size();
    std::string quoted = before;
    append_quoted(quoted, text);
    EXPECT_EQ(quoted, before + '"' + escaped_byte_by_byte(text::lossy_utf8(text)) + '"') << text.size();
  }
}

// A style changes only what it names: the number text of fractional values (integers stay
// plain), the first level's depth, and whether invalid UTF-8 is repaired or refused with a failure.
TEST(JsonWrite, AStyleSetsNumberTextDepthAndTheInvalidUtf8Policy) {
  const auto plain_digits = [](std::string& out, double v) { out += std::to_string(static_cast<long long>(v)); };
  // A starting depth of 1 adds two spaces to each line break, so "n" stands at (1 + 1) * 2 = 4
  // spaces and the last brace at 2. The opening brace gets none, because no container is open
  // before it.
  Writer w(Style{.layout = Layout::pretty, .number_text = plain_digits, .invalid_utf8 = InvalidUtf8::refuse}, 1);
  w.begin_object();
  w.key("n");
  w.begin_array();
  w.number(2.0);
  // Infinity is turned into null before the style's number text is called, so `plain_digits` never
  // casts it, and no failure is recorded.
  w.number(std::numeric_limits<double>::infinity());
  w.number(std::uint64_t{18446744073709551615u});
  w.end_array();
  w.key("s");
  w.string("ok");
  w.end_object();
  EXPECT_FALSE(w.failure());
  EXPECT_EQ(w.text(),
            "{\n    \"n\": [\n      2,\n      null,\n      18446744073709551615\n    ],\n    \"s\": \"ok\"\n  }");

  Writer refusing(Style{.invalid_utf8 = InvalidUtf8::refuse});
  refusing.begin_array();
  refusing.string("a\xFF");
  refusing.string("b");
  refusing.end_array();
  EXPECT_EQ(refusing.text(), R"([null,"b"])");
  EXPECT_EQ(refusing.failure(), "a text is not valid UTF-8");
  refusing.fail("a later reason");
  EXPECT_EQ(refusing.failure(), "a text is not valid UTF-8");

  // The key is written repaired, so the text still parses; only `failure()` tells that it differs
  // from what was handed over.
  Writer refused_key(Style{.invalid_utf8 = InvalidUtf8::refuse});
  refused_key.begin_object();
  refused_key.key("k\xFF");
  refused_key.null();
  refused_key.end_object();
  EXPECT_TRUE(refused_key.failure());
  EXPECT_TRUE(parse(refused_key.text()));
}

TEST(JsonWrite, UnbalancedCallsAreBugs) {
  // Each check throws before it writes or changes anything, so the object is still open for the
  // second call, which fails because the innermost container is not an array.
  Writer w;
  w.begin_object();
  EXPECT_THROW(w.string("no key"), std::logic_error);
  EXPECT_THROW(w.end_array(), std::logic_error);
}

TEST(JsonConvert, OrderedJsonRoundTripKeepsKindsAndTheFirstPlaceOfARepeatedKey) {
  auto doc = parse(R"({"a":1,"b":-1,"c":1.0,"a":[true,null,"x"],"d":{}})");
  ASSERT_TRUE(doc);
  auto ordered = to_ordered(doc->root());
  // The last `a` gives the value and the first one the place. 1.0 keeps its fraction because it
  // stays a floating value through the conversion.
  EXPECT_EQ(ordered.dump(), R"({"a":[true,null,"x"],"b":-1,"c":1.0,"d":{}})");
  EXPECT_TRUE(ordered["b"].is_number_integer());
  EXPECT_TRUE(ordered["c"].is_number_float());
  Document back = from_ordered(ordered);
  Writer w;
  w.value(back.root());
  EXPECT_EQ(w.text(), ordered.dump());
  // `is_number_integer` is true for unsigned numbers as well, so this is the check that -1 came
  // back as a negative integer.
  EXPECT_EQ(back.root().find("b")->kind, Kind::negative_integer);
}

TEST(JsonConvert, ParsingAsOrderedJsonReadsWithTheProgramsReaderAndSaysWhyItRefuses) {
  EXPECT_EQ(parse_ordered(R"({"a":1,"b":2,"a":3})").value().dump(), R"({"a":3,"b":2})");
  EXPECT_TRUE(parse_ordered("null").value().is_null());
  for (const std::string_view text : {"", "{", "[1,]", "\"\xff\"", "{} {}"}) {
    const auto read = parse_ordered(text);
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.error().find(" at line 1 column "), std::string::npos) << read.error();
  }
  // The brackets balance, so it is the nesting of 200 levels that is refused.
  EXPECT_FALSE(parse_ordered(std::string(200, '[') + std::string(200, ']')));
}

// Two ways to hold a free value: `data` keeps compact text, repeated keys included, while `extra`
// is an ordered_json.
struct Note {
  std::string title;
  Raw data;
  nlohmann::ordered_json extra;
};
const Record<Note>& json_codec(Tag<Note>) {
  static const auto codec = record<Note>("Note")
                                .field("title", &Note::title)
                                .field("data", &Note::data, defaulted | omit_empty)
                                .field("extra", &Note::extra, defaulted | omit_empty);
  return codec;
}

TEST(JsonConvert, FreeValuesAreKeptWholeAndLaidOutAgainWhenWritten) {
  auto note = read_text<Note>(
      R"({"title":"t", "data": { "b" : 1, "a" : [ 1.0, "x" ], "b": 2 }, "extra": {"z": 1, "y": null}})");
  ASSERT_TRUE(note) << note.error();
  // White space between tokens is gone, yet both `b` members stay in their order and 1.0 is not
  // shortened to 1.
  EXPECT_EQ(note->data.text, R"({"b":1,"a":[1.0,"x"],"b":2})");
  EXPECT_EQ(note->extra.dump(), R"({"z":1,"y":null})");
  EXPECT_EQ(write_text(*note, Layout::pretty),
            "{\n  \"title\": \"t\",\n  \"data\": {\n    \"b\": 1,\n    \"a\": [\n      1.0,\n      \"x\"\n    ],\n"
            "    \"b\": 2\n  },\n  \"extra\": {\n    \"z\": 1,\n    \"y\": null\n  }\n}");
  // A syntax error inside a free value is still the text's error.
  EXPECT_EQ(read_text<Note>(R"({"title":"t","data":{"a":[1,]}})").error(), "trailing comma at line 1 column 29");
  // With `omit_empty`, a free value left as default-made is not written at all, not even as null.
  EXPECT_EQ(write_text(Note{"t", {}, {}}), R"({"title":"t"})");
}

}  // namespace
}  // namespace morvik::json
