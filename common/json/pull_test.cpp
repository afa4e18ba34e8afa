#include "common/json/pull.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/json/write.hpp"

namespace morvik::json {
namespace {

// What a whole reading with the pull reader passing over everything says, in the words the parser
// gives: "ok", or the sentence and the offset it refers to.
std::string skipped(std::string_view text) {
  Pull pull(text);
  if (pull.skip() && pull.finish()) return "ok";
  return std::string(pull.error()) + " @" + std::to_string(pull.error_offset());
}

std::string parsed(std::string_view text) {
  const Document doc = parse_partial(text);
  if (!doc.has_error()) return "ok";
  return doc.error() + " @" + std::to_string(doc.error_offset());
}

TEST(JsonPull, PassingOverAValueTakesAndRefusesWhatTheParserDoesAtTheSameByte) {
  const std::string deep(128, '[');
  for (const std::string& text : std::initializer_list<std::string>{
           R"({"a":[1,-2,3.5e3,true,false,null,"x\u00e9\n"],"b":{}})",
           " [ ] ",
           "",
           "   ",
           "[1,]",
           "[1 2]",
           R"({"a":1,})",
           R"({"a" 1})",
           R"({"a":1 "b":2})",
           R"({1:2})",
           R"({"a":)",
           R"({"a")",
           "[\"\x01\"]",
           "\"\xC3\x28\"",
           R"("\ud800")",
           R"("\udc00")",
           R"("\ud800\u0041")",
           R"("\q")",
           "01",
           "-",
           "1.",
           "1e",
           "1e400",
           "1e-400",
           "nul",
           "nulx",
           "[1] x",
           "{\"a\":[{\"b\":",
           deep + std::string(128, ']'),
           deep + "[" + std::string(129, ']'),
       }) {
    EXPECT_EQ(skipped(text), parsed(text)) << text;
  }
}

// The same, with the kind of the value passed over (or of the parser's root) beside "ok".
std::string skipped_with_kind(std::string_view text) {
  Pull pull(text);
  Kind kind;
  if (pull.skip(kind) && pull.finish()) return "ok " + std::to_string(static_cast<int>(kind));
  return std::string(pull.error()) + " @" + std::to_string(pull.error_offset());
}

std::string parsed_with_kind(std::string_view text) {
  const Document doc = parse_partial(text);
  if (!doc.has_error()) return "ok " + std::to_string(static_cast<int>(doc.root().kind));
  return doc.error() + " @" + std::to_string(doc.error_offset());
}

// Most values are passed over in one walk of their bytes, the others token by token: on plain
// values and on every text one byte away from one, the walk takes what the parser takes, tells the
// same kind, and leaves the refusals to the token reading at the same byte.
TEST(JsonPull, PassingOverAValueInOneWalkAgreesWithTheParserOnEveryTextOneByteAway) {
  for (const std::string_view seed : {
           R"({"a":[1,-2,0,-0,3.25,true,false,null,"x\u00e9\n\"\\\/\b\f\r\t"],"b":{},"c":[ ],"d":{"e":{"f":[[]]}}})",
           " { \"k\" : \"caf\\u00e9 caf\xC3\xA9 \xE2\x80\x94 longer than sixteen bytes\" , \"n\" : [ "
           "1234567890123456789 ,\t-123456789012345678 ] }\r\n",
           R"(["\ud83d\ude00",1e5,1.5E-3,"\u0000",12345678901234567890,-1234567890123456789])",
           "-0",
           "18446744073709551615",
           "0.1",
           "\"short\"",
       }) {
    const std::string text(seed);
    EXPECT_EQ(skipped_with_kind(text), parsed_with_kind(text)) << text;
    for (std::size_t at = 0; at < text.size(); ++at) {
      std::string dropped = text;
      dropped.erase(at, 1);
      EXPECT_EQ(skipped_with_kind(dropped), parsed_with_kind(dropped)) << dropped;
      for (const char c : std::string_view("{}[]\":,\\0-1.eE+utnf \x01\xC3\x80")) {
        std::string changed = text;
        changed[at] = c;
        EXPECT_EQ(skipped_with_kind(changed), parsed_with_kind(changed)) << changed;
      }
    }
  }
}

// A value passed over inside others meets the nesting limit where the parser does, however deep
// the reader already stands.
TEST(JsonPull, AValuePassedOverInsideOthersMeetsTheNestingLimitWhereTheParserDoes) {
  for (const auto& [outer, inner] :
       {std::pair{100, 28}, {100, 29}, {60, 68}, {60, 69}, {0, 64}, {0, 65}, {0, 128}, {0, 129}}) {
    const std::string text =
        std::string(outer, '[') + std::string(inner, '[') + "1" + std::string(inner, ']') + std::string(outer, ']');
    Pull pull(text);
    Value v;
    bool ok = true;
    for (int k = 0; k < outer && ok; ++k) ok = (k == 0 || pull.next_element()) && pull.value(v);
    ok = ok && (outer == 0 || pull.next_element()) && pull.skip();
    for (int k = 0; k < outer && ok; ++k) ok = !pull.next_element() && !pull.failed();
    ok = ok && pull.finish();
    EXPECT_EQ(ok ? "ok" : std::string(pull.error()) + " @" + std::to_string(pull.error_offset()), parsed(text))
        << outer << " around " << inner;
  }
}

TEST(JsonPull, StringsAreViewsOfTheTextUnlessTheyHoldAnEscape) {
  const std::string text = R"({"plain":"abc","esc\"aped":"a\tb"})";
  Pull pull(text);
  Value v;
  ASSERT_TRUE(pull.value(v));
  ASSERT_EQ(v.kind, Kind::object);
  std::string_view key;
  ASSERT_TRUE(pull.next_member(key));
  EXPECT_EQ(key, "plain");
  EXPECT_FALSE(pull.escaped());
  EXPECT_EQ(key.data(), text.data() + 2);
  EXPECT_EQ(pull.key_end(), 8u);
  ASSERT_TRUE(pull.value(v));
  EXPECT_EQ(v.string(), "abc");
  EXPECT_EQ(v.string_data, text.data() + 10);
  EXPECT_EQ(v.begin, 9u);
  EXPECT_EQ(v.end, 14u);
  ASSERT_TRUE(pull.next_member(key));
  EXPECT_EQ(key, "esc\"aped");
  EXPECT_TRUE(pull.escaped());
  ASSERT_TRUE(pull.value(v));
  EXPECT_EQ(v.string(), "a\tb");
  EXPECT_TRUE(pull.escaped());
  EXPECT_FALSE(pull.next_member(key));
  EXPECT_FALSE(pull.failed());
  EXPECT_TRUE(pull.finish());
}

TEST(JsonPull, AFractionReadsToTheDoubleTheStandardReadingGives) {
  std::vector<std::string> texts = {"0.1",
                                    "0.3",
                                    "-0.0",
                                    "1.7976931348623157",
                                    "123456789012.345",
                                    "0.0000000000000000000001",
                                    "0.00000000000000000000001",
                                    "9007199254740992.0",
                                    "9007199254740993.0",
                                    "4503599627370497.5",
                                    "-2.5e-3",
                                    "1.0E2"};
  std::mt19937_64 rng(7);
  for (int n = 0; n < 20000; ++n) {
    std::string text = std::to_string(rng() % 100000000) + "." + std::to_string(rng() >> (rng() % 64));
    texts.push_back(n % 2 ? text : "-" + text);
  }
  for (const std::string& text : texts) {
    const auto document = parse(text);
    ASSERT_TRUE(document) << text;
    ASSERT_EQ(document->root().kind, Kind::floating) << text;
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(document->root().float_value), std::bit_cast<std::uint64_t>(expected))
        << text;
  }
}

// A fraction passed over as compact text is one the writer spells that way for its double, and
// every one it spells so with at most fifteen significant digits is taken: fractions of every
// length, with zeros after the point and at the end, and the writer's own spellings of random
// doubles, up to the fifteen digits where texts and doubles are nearest in spacing.
TEST(JsonPull, AFractionIsCompactExactlyWhenTheWriterSpellsItsDoubleTheSameWay) {
  std::mt19937_64 rng(23);
  const auto digits = [&](std::size_t count, bool leading_zero) {
    std::string out;
    for (std::size_t k = 0; k < count; ++k)
      out += static_cast<char>('0' + (k == 0 && !leading_zero ? 1 + rng() % 9 : rng() % 10));
    return out;
  };
  std::vector<std::string> texts = {"0.5",
                                    "1.0",
                                    "100.0",
                                    "0.0001",
                                    "0.00001",
                                    "123456789012345.0",
                                    "1234567890123456.0",
                                    "0.1",
                                    "0.30000000000000004",
                                    "999999999999999.9",
                                    "0.999999999999999",
                                    "1.5",
                                    "4503599627370496.5",
                                    "2.0",
                                    "0.0",
                                    "8.0",
                                    "0.125"};
  for (int n = 0; n < 200000; ++n) {
    const std::size_t whole_digits = rng() % 17;
    std::string text = whole_digits == 0 ? "0" : digits(whole_digits, false);
    text += '.';
    text += std::string(whole_digits == 0 ? rng() % 6 : 0, '0');
    text += digits(1 + rng() % (n % 3 ? 16 : 4), true);
    if (rng() % 4 == 0) text += '0';
    texts.push_back(text);
    // The writer's spelling of a double near a text of fifteen digits.
    const auto mantissa = static_cast<double>(rng() >> 11);
    const int down = static_cast<int>(rng() % 80);
    const double near = std::ldexp(mantissa, -down);
    std::string spelled;
    append_dump_number(spelled, near);
    texts.push_back(spelled);
  }
  for (const std::string& text : texts) {
    Pull pull(text);
    Value value;
    ASSERT_TRUE(pull.value(value)) << text;
    std::string spelled;
    append_dump_number(spelled,
                       value.kind == Kind::floating ? value.float_value : static_cast<double>(value.unsigned_value));
    const bool taken = detail::pass_compact_value(text.data(), text.data() + text.size()) != nullptr;
    if (taken) {
      EXPECT_EQ(spelled, text);
    }
    const std::size_t point = text.find('.');
    const std::size_t first = text.find_first_not_of("0.");
    const std::size_t significant = first == std::string::npos ? 0 : text.size() - first - (first < point ? 1 : 0);
    // The writer spells the smallest and the largest numbers with an exponent, which is no fraction.
    const bool fraction = point != std::string::npos && text.find('e') == std::string::npos;
    if (fraction && point <= 15 && significant <= 15 && spelled == text) {
      EXPECT_TRUE(taken) << text;
    }
  }
}

TEST(JsonPull, AnEscapedStringStaysWhileAnotherReaderOnTheThreadReadsItsOwn) {
  Pull outer(R"(["a\tb"])");
  Value v;
  ASSERT_TRUE(outer.value(v) && outer.next_element() && outer.value(v));
  const std::string_view held = v.string();
  {
    Pull inner(R"(["c\nd","e\rf"])");
    Value w;
    ASSERT_TRUE(inner.value(w) && inner.next_element() && inner.value(w));
    EXPECT_EQ(w.string(), "c\nd");
    ASSERT_TRUE(inner.next_element() && inner.value(w));
    EXPECT_EQ(w.string(), "e\rf");
  }
  EXPECT_EQ(held, "a\tb");
  Pull after(R"("g\"h")");
  ASSERT_TRUE(after.value(v));
  EXPECT_EQ(v.string(), "g\"h");
  EXPECT_EQ(held, "a\tb");
}

TEST(JsonPull, AFailedStepKeepsEveryLaterOneFailingWithTheFirstError) {
  Pull pull(R"([1,,2])");
  Value v;
  ASSERT_TRUE(pull.value(v));
  ASSERT_TRUE(pull.next_element());
  ASSERT_TRUE(pull.value(v));
  ASSERT_TRUE(pull.next_element());
  EXPECT_FALSE(pull.value(v));
  EXPECT_EQ(v.kind, Kind::error);
  EXPECT_FALSE(pull.next_element());
  EXPECT_FALSE(pull.skip());
  EXPECT_FALSE(pull.finish());
  EXPECT_STREQ(pull.error(), "expected value");
  EXPECT_EQ(pull.error_offset(), 4u);
}

TEST(JsonPull, AValueIsGivenAsItsCompactTextCopiedWhenItIsAlreadyThat) {
  struct Case {
    std::string_view text;
    Keys keys;
    std::string_view compact;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"a":[1,-2,"x"],"b":{"c":null},"d":1.5})", Keys::keep_repeated,
            R"({"a":[1,-2,"x"],"b":{"c":null},"d":1.5})"},
           {R"( { "a" : [ 1 , 2 ] } )", Keys::keep_repeated, R"({"a":[1,2]})"},
           {R"(["\u00e9\/"])", Keys::keep_repeated, "[\"\xC3\xA9/\"]"},
           {R"([1.50,1E2,-0])", Keys::keep_repeated, R"([1.5,100.0,-0.0])"},
           {R"({"a":1,"a":2})", Keys::keep_repeated, R"({"a":1,"a":2})"},
           {R"({"a":1,"b":{"a":3,"a":4},"a":2})", Keys::last_wins, R"({"a":2,"b":{"a":4}})"},
           {R"("text")", Keys::keep_repeated, R"("text")"},
       }) {
    Pull pull(c.text);
    std::string out;
    ASSERT_TRUE(pull.compact_value(out, c.keys)) << c.text << ": " << pull.error();
    EXPECT_EQ(out, c.compact) << c.text;
    EXPECT_TRUE(pull.finish()) << c.text;
  }
  // Text that is not yet compact is written anew token by token, and text that already is compact
  // is copied: either way the same bytes as the writer gives for the parsed value, repeated keys
  // kept in their places.
  const std::string nested = std::string(40, '[') + "1" + std::string(40, ']');
  for (const std::string_view text : std::initializer_list<std::string_view>{
           nested,
           R"({"a":[1.5,0.1,-0.25,100.0,0.0,-0.0,1.50,0.10]})",
           R"([1234567890123456789,12345678901234567890,-123456789012345678,-1234567890123456789])",
           R"([-9223372036854775808,-0,0,1e2,1.0e2,9007199254740993.5,0.30000000000000004])",
           "[\"caf\xC3\xA9\",{\"\xE2\x82\xAC\":{}},[],true,false,null]",
           R"({"a":{"a":1,"a":[]},"a":{},"b":"x"})",
           R"( {"k\u0065y" : "\u0001\u001f\b\f\n\r\t\"\\\/", "n" : [ 18446744073709551615, -9223372036854775808 ] } )",
           R"([ 0.10, 1e-400, -1E+2, 12345678901234567890, 2.50e-7, 1e16 ])",
           R"({ "a" : { "a" : 1 , "a" : [ ] } , "a" : { } , "\ud83d\ude00" : "\u00e9\u2028" })",
           R"( [ true , false , null , [ [ ] , { } ] , "caf\u00e9" ] )",
       }) {
    const auto document = parse(text);
    ASSERT_TRUE(document) << text;
    Writer writer;
    writer.value(document->root());
    Pull pull(text);
    std::string out = "left over";
    ASSERT_TRUE(pull.compact_value(out, Keys::keep_repeated)) << text;
    EXPECT_EQ(out, writer.text()) << text;
    EXPECT_TRUE(pull.finish()) << text;
  }
  // A broken value is refused in the words and at the byte passing over it gives.
  for (const std::string_view text :
       {"[\"\xC3\"]", "[1,]", R"({"a":01})", "[tru]", "[1.]", "[\"a\x01\"]", "[-]", R"({"a"})", "[1e400]"}) {
    Pull pull(text);
    std::string out;
    EXPECT_FALSE(pull.compact_value(out, Keys::keep_repeated)) << text;
    EXPECT_EQ(std::string(pull.error()) + " @" + std::to_string(pull.error_offset()), skipped(text)) << text;
  }
  Pull broken(R"({"a":[1,{"b" 2}]})");
  std::string out;
  EXPECT_FALSE(broken.compact_value(out, Keys::keep_repeated));
  EXPECT_STREQ(broken.error(), "expected `:`");
  EXPECT_EQ(broken.error_offset(), 14u);
}

// A random value in the spellings a file may hold: compact or spaced, plain or escaped strings,
// integers and fractions of every length, nested and empty containers, repeated keys.
void random_value(std::mt19937_64& rng, int depth, std::string& out) {
  const auto space = [&] {
    if (rng() % 8 == 0) out += " \n"[rng() % 2];
  };
  space();
  const char* const strings[] = {"a", "caf\xC3\xA9", "x\\ty", "\\u00e9", "", "\\\"q\\\"", "\\/", "key"};
  const char* const numbers[] = {"0",
                                 "-0",
                                 "7",
                                 "-12",
                                 "1.5",
                                 "0.10",
                                 "-0.25",
                                 "100.0",
                                 "1e2",
                                 "2.5E-3",
                                 "123.456",
                                 "0.001",
                                 "18446744073709551615",
                                 "18446744073709551616",
                                 "-9223372036854775808",
                                 "-9223372036854775809",
                                 "9007199254740993.0"};
  switch (depth > 3 ? rng() % 3 : rng() % 5) {
    case 0:
      out += '"';
      out += strings[rng() % std::size(strings)];
      out += '"';
      break;
    case 1:
      out += numbers[rng() % std::size(numbers)];
      break;
    case 2:
      out += rng() % 2 ? "null" : "false";
      break;
    default: {
      const bool object = rng() % 2;
      out += object ? '{' : '[';
      const std::size_t count = rng() % 4;
      for (std::size_t n = 0; n < count; ++n) {
        if (n) out += ',';
        if (object) {
          space();
          out += '"';
          out += strings[rng() % 3 + 5];
          out += "\":";
        }
        random_value(rng, depth + 1, out);
      }
      space();
      out += object ? '}' : ']';
    }
  }
  space();
}

TEST(JsonPull, EveryValueIsGivenAsTheCompactTextTheWriterWritesForIt) {
  std::mt19937_64 rng(11);
  for (int n = 0; n < 5000; ++n) {
    std::string text;
    random_value(rng, 0, text);
    const auto document = parse(text);
    ASSERT_TRUE(document) << text << ": " << document.error();
    Writer writer;
    writer.value(document->root());
    Pull pull(text);
    std::string out;
    ASSERT_TRUE(pull.compact_value(out, Keys::keep_repeated)) << text;
    EXPECT_EQ(out, writer.text()) << text;
    EXPECT_TRUE(pull.finish()) << text;
    // The one-walk passes over compact text, where they take the value, end where it ends and give
    // the same text: the bytes as they stand, or with fractions spelled anew.
    const char* const end = text.data() + text.size();
    const auto only_space_after = [&](const char* past) {
      return text.find_first_not_of(" \n", static_cast<std::size_t>(past - text.data())) == std::string::npos;
    };
    std::string appended;
    if (const char* past = detail::append_compact_value(text.data(), end, appended)) {
      EXPECT_EQ(appended, writer.text()) << text;
      EXPECT_TRUE(only_space_after(past)) << text;
    }
    if (const char* past = detail::pass_compact_value(text.data(), end)) {
      EXPECT_EQ(std::string_view(text.data(), static_cast<std::size_t>(past - text.data())), writer.text()) << text;
      EXPECT_TRUE(only_space_after(past)) << text;
    }
  }
}

}  // namespace
}  // namespace morvik::json
