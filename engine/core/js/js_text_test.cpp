/*
 * Checks number layout, string quoting, trimming and string order against what JavaScript gives.
 * The JsText tests use fixed tables whose rows sit on the edges of each rule and need nothing
 * outside the process. The JsTextAgainstNode tests build a large corpus, write the expected output
 * with the engine's functions, and have a Node script produce the same lines from the same input.
 * The two outputs are compared as whole texts, so both sides must keep the same line order and
 * separators.
 */
#include "engine/core/js/js_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>

#include "engine/core/js/node_differential_testing.hpp"

namespace morvik::engine {
namespace {

using testing::js_text_corpus;
using testing::json_lines;
using testing::k_read_json_lines;
using testing::run_node;

TEST(JsText, NumbersAreLaidOutAsJsonStringifyDoes) {
  struct Case {
    double in;
    std::string_view out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The rows straddle the layout switches. 1e20 has 21 digits before the point and is written out,
  // while 1e21 would have 22 and takes an exponent; 1e-6 still gets leading zeros, 1e-7 does not.
  // 2^64 has the 17 shortest digits 18446744073709552 and is filled up with three zeros. The
  // literal 9007199254740993.0 is no double and is already rounded to 9007199254740992 when read.
  for (const auto& c : std::initializer_list<Case>{
           {0.0, "0"},
           {-0.0, "0"},
           {inf, "null"},
           {-inf, "null"},
           {std::nan(""), "null"},
           {2, "2"},
           {-2, "-2"},
           {0.1, "0.1"},
           {1.5, "1.5"},
           {123.456, "123.456"},
           {0.1 + 0.2, "0.30000000000000004"},
           {1e21, "1e+21"},
           {1e20, "100000000000000000000"},
           {1.5e21, "1.5e+21"},
           {1e-6, "0.000001"},
           {1e-7, "1e-7"},
           {1.25e-7, "1.25e-7"},
           {-1.5e-9, "-1.5e-9"},
           {9007199254740993.0, "9007199254740992"},
           {18446744073709551616.0, "18446744073709552000"},
           {5e-324, "5e-324"},
           {1.7976931348623157e308, "1.7976931348623157e+308"},
       }) {
    EXPECT_EQ(js_number_text(c.in).view(), c.out) << c.out;
  }
}

TEST(JsText, StringsAreQuotedAsJsonStringifyDoes) {
  std::string out;
  static constexpr char raw[] = "a\"b\\c\b\f\n\r\t\x01\x1f\x0b\0\x7f\xE2\x80\xA8z";
  // The explicit length keeps the NUL inside the text, where a plain conversion from char* would
  // stop, and the minus one drops the literal's own terminator.
  push_json_string(out, std::string_view(raw, sizeof raw - 1));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\\u001f\\u000b\\u0000\x7f\xE2\x80\xA8z\"");
  out.clear();
  push_json_string(out, "");
  EXPECT_EQ(out, "\"\"");
}

TEST(JsText, WhiteSpaceIsJavaScriptsSetAndTrimRemovesItAtBothEnds) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,
                     0x3000, 0xFEFF})
    EXPECT_TRUE(is_js_whitespace(c)) << std::hex << static_cast<std::uint32_t>(c);
  // Near misses: U+0008, U+001F and U+200B lie right beside accepted characters, and U+0085 is
  // white space to Unicode but not to JavaScript.
  for (char32_t c : {0x85, 0x180E, 0x200B, 0x08, 0x1F, 0x200C})
    EXPECT_FALSE(is_js_whitespace(c)) << std::hex << static_cast<std::uint32_t>(c);

  struct Case {
    // `start` and `end` name the side that was trimmed, so `start` still has its trailing white
    // space.
    std::string_view in, trimmed, start, end;
  };
  // The byte-order mark is a separate literal because a is a hex digit and would otherwise be read
  // as part of the \xBF escape.
  for (const auto& c : std::initializer_list<Case>{
           {"\xEF\xBB\xBF"
            "a b\xC2\xA0",
            "a b", "a b\xC2\xA0",
            "\xEF\xBB\xBF"
            "a b"},
           {"\xE3\x80\x80x\xE3\x80\x80", "x", "x\xE3\x80\x80", "\xE3\x80\x80x"},
           {"\xC2\x85x\xE2\x80\x8B", "\xC2\x85x\xE2\x80\x8B", "\xC2\x85x\xE2\x80\x8B", "\xC2\x85x\xE2\x80\x8B"},
           {" \t\n\r\v\f\xE2\x80\xA8", "", "", ""},
           {"", "", "", ""},
           {"\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
           {" \xFF ", "\xFF", "\xFF ", " \xFF"},  // an invalid byte is a character like any other
       }) {
    EXPECT_EQ(js_trim(c.in), c.trimmed) << c.in;
    EXPECT_EQ(js_trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(js_trim_end(c.in), c.end) << c.in;
  }

  // The character takes bytes 2 to 4, so its span is [2, 5) and the two spaces after it are left
  // out.
  const auto last = trim_end_js("ab\xE4\xB8\xAD  ");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->begin, 2u);
  EXPECT_EQ(last->end, 5u);
  EXPECT_FALSE(trim_end_js("\xE3\x80\x80 "));
  // Each step's `end` is the next step's `at`: the no-break space fills bytes 0 and 1, x is at 2,
  // and 3 is the end of the text.
  const ScanStep step = split_js_whitespace_step("\xC2\xA0x", 0);
  EXPECT_EQ(step.kind, ScanStepKind::match);
  EXPECT_EQ(step.end, 2u);
  EXPECT_EQ(split_js_whitespace_step("\xC2\xA0x", 2).kind, ScanStepKind::reject);
  EXPECT_EQ(split_js_whitespace_step("\xC2\xA0x", 3).kind, ScanStepKind::done);
}

TEST(JsText, StringsCompareByUtf16CodeUnits) {
  struct Case {
    std::string_view a, b;
    int sign;
  };
  // The sort keys show why: U+1F600 becomes 0x1CE00, which is above 0xD7FF but below 0x10FF61, the
  // key of U+FF61.
  for (const auto& c : std::initializer_list<Case>{
           {"\xF0\x9F\x98\x80", "\xEF\xBD\xA1", -1},  // U+1F600 before U+FF61 although its code point is greater
           {"\xF0\x9F\x98\x80", "\xED\x9F\xBF", 1},   // but after U+D7FF
           {"\xEE\x80\x80", "\xF0\x90\x80\x80", 1},   // U+E000 after U+10000
           {"a", "ab", -1},
           {"ab", "ab", 0},
           {"B", "a", -1},
           {"", "", 0},
           {"\xC3\xA9", "e", 1},
       }) {
    const auto order = js_string_cmp(c.a, c.b);
    const int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.sign) << c.a << " vs " << c.b;
  }
  // Only file names count; comparing the whole paths would put /a/ first and turn the answer
  // round.
  EXPECT_TRUE(js_name_less("/x/\xF0\x9F\x98\x80", "/a/\xEF\xBD\xA1"));
  // One unit for a, two for the surrogate pair and one for the last character.
  EXPECT_EQ(utf16_length("a\xF0\x9F\x98\x80\xE4\xB8\xAD"), 4u);
}

// Doubles where the layout rules switch, where shortest digits are subtle, and random bit patterns.
std::vector<double> number_corpus() {
  std::vector<double> values;
  // The range runs past what a double holds at both ends, so the powers also reach zero and
  // infinity.
  for (int e = -330; e <= 310; ++e) {
    const double p = std::pow(10.0, e);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY), 1.5 * p, 123456789.0 * p})
      values.push_back(v);
  }
  // Every third power of two, from the smallest subnormal 2^-1074 up to 1.
  for (int e = 0; e < 1075; e += 3) values.push_back(std::ldexp(1.0, e - 1074));
  for (double base : {9007199254740992.0, 18446744073709551616.0, 1e21, 1e-7, 4294967295.0}) {
    double v = base;
    // Stepping back 20 doubles first makes the next loop cover 20 values below the base, the base
    // itself and 19 above it.
    for (int i = 0; i < 20; ++i) v = std::nextafter(v, 0.0);
    for (int i = 0; i < 40; ++i, v = std::nextafter(v, INFINITY)) values.push_back(v);
  }
  values.push_back(std::numeric_limits<double>::max());
  values.push_back(std::numeric_limits<double>::denorm_min());
  values.push_back(std::numeric_limits<double>::infinity());
  values.push_back(std::nan(""));
  std::mt19937_64 rng(20240917);
  std::uniform_int_distribution<int> digits(1, 17);
  std::uniform_int_distribution<int> exponent(-30, 30);
  // The values above number 3768, and each pass adds two, so the loop stops at exactly 100000.
  while (values.size() < 100000) {
    const std::uint64_t bits = rng();
    // Some patterns are NaN or infinity; they stay in, since both sides write null for them.
    values.push_back(std::bit_cast<double>(bits));
    // Short decimals, the numbers people and files actually hold.
    const double mantissa = static_cast<double>(rng() % 100000000000000000ULL);
    values.push_back(mantissa * std::pow(10.0, exponent(rng) - digits(rng)));
  }
  // Flipping the sign of every other value puts a leading minus before the same kinds of layout.
  for (std::size_t i = 0; i < values.size(); i += 2) values[i] = -values[i];
  return values;
}

TEST(JsTextAgainstNode, NumberTextEqualsJsonStringifyForAHundredThousandDoubles) {
  MORVIK_REQUIRE_NODE();
  const std::vector<double> values = number_corpus();
  std::string input;
  std::string expected;
  std::string held;  // the same texts through js_number_text
  char hex[24];
  for (const double v : values) {
    // The bits travel as 16 hex digits, highest byte first to suit readDoubleBE, so Node gets the
    // exact double and no decimal parsing can blur the comparison. The zero padding matters for
    // small values, which would otherwise give fewer than eight bytes.
    std::snprintf(hex, sizeof hex, "%016llx\n", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
    input += hex;
    // Appending to one growing string also exercises writing at an offset that is not zero.
    push_js_number(expected, v);
    expected.push_back('\n');
    held += js_number_text(v).view();
    held.push_back('\n');
  }
  // Both entry points must agree before Node is asked, so a later mismatch concerns the layout
  // they share.
  ASSERT_EQ(held, expected);
  const std::string actual = run_node(
      "const out = [];\n"
      "for (const h of require('fs').readFileSync(0, 'utf8').split('\\n')) {\n"
      "  if (h) out.push(JSON.stringify(Buffer.from(h, 'hex').readDoubleBE(0)));\n"
      "}\n"
      "process.stdout.write(out.join('\\n') + '\\n');\n",
      input);
  if (actual == expected) return;
  // On a mismatch the texts are walked line by line, so the failure names the first differing
  // number and not two huge strings. Line i belongs to values[i], as each value wrote one line.
  std::istringstream a(actual), e(expected);
  std::string la, le;
  for (std::size_t i = 0; std::getline(e, le); ++i) {
    std::getline(a, la);
    ASSERT_EQ(le, la) << "at " << values[i];
  }
}

TEST(JsTextAgainstNode, TrimAndStringOrderMatchJavaScriptOnAstralCorpus) {
  MORVIK_REQUIRE_NODE();
  const std::vector<std::string> corpus = js_text_corpus(7, 3000);
  std::string expected;
  for (const std::string& t : corpus) {
    // Trim, start, end, with commas between: the script below joins its fields in the same order.
    push_json_string(expected, js_trim(t));
    expected += ',';
    push_json_string(expected, js_trim_start(t));
    expected += ',';
    push_json_string(expected, js_trim_end(t));
    expected += '\n';
  }
  std::vector<std::string> sorted = corpus;
  // JavaScript's default sort compares strings by UTF-16 code units and is stable, so this sort is
  // stable too and equal strings keep their corpus order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return js_string_cmp(a, b) < 0; });
  // The sorted strings come after all the trim lines, as the script pushes them last.
  for (const std::string& t : sorted) {
    push_json_string(expected, t);
    expected += '\n';
  }
  // The prelude has to define `lines`, which the code appended here reads.
  std::string script(k_read_json_lines);
  script +=
      "const out = lines.map(s => [s.trim(), s.trimStart(), s.trimEnd()].map(x => JSON.stringify(x)).join(','));\n"
      "for (const s of [...lines].sort()) out.push(JSON.stringify(s));\n"
      "process.stdout.write(out.join('\\n') + '\\n');\n";
  const std::string actual = run_node(script, json_lines(corpus));
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace morvik::engine
