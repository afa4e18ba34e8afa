#include "engine/core/js/js_parse.hpp"

#include <gtest/gtest.h>

#include <random>

#include "engine/core/js/node_differential_testing.hpp"

namespace morvik::engine {
namespace {

using testing::run_node;

// Random JSON text whose objects repeat keys and mix index-like keys with others in any order, and
// whose numbers include integers beyond 2^53 and the 64-bit range.
std::string random_text(std::mt19937& rng, int depth) {
  static const char* keys[] = {"0", "1", "10", "2", "01", "b", "a", "4294967295", "4294967294", "-1", "", "\\u0041"};
  static const char* numbers[] = {
      "0",        "-0",     "1e21", "1E-7", "18446744073709551615", "9007199254740993", "-9223372036854775808",
      "123.4560", "5e-324", "2.5"};
  switch (depth > 3 ? rng() % 4 : rng() % 6) {
    case 0:
      return "null";
    case 1:
      return rng() % 2 ? "true" : "false";
    case 2:
      return numbers[rng() % std::size(numbers)];
    case 3:
      return std::string("\"x\\n\\u00e9\\ud83d\\ude00") + keys[rng() % std::size(keys)] + "\"";
    case 4: {
      std::string out = "[";
      for (unsigned n = rng() % 4; n > 0; --n) out += random_text(rng, depth + 1) + (n > 1 ? "," : "");
      return out + "]";
    }
    default: {
      std::string out = "{ ";
      for (unsigned n = rng() % 7; n > 0; --n) {
        out += std::string("\"") + keys[rng() % std::size(keys)] + "\" : " + random_text(rng, depth + 1) +
               (n > 1 ? ", " : "");
      }
      return out + " }";
    }
  }
}

TEST(JsParseAgainstNode, ReadsJsonAsJsonParseDoes) {
  MORVIK_REQUIRE_NODE();
  std::mt19937 rng(35);
  std::string input;
  std::string ours;
  for (int i = 0; i < 600; ++i) {
    const std::string text = random_text(rng, 0);
    input += text + "\n";
    const auto value = js_parse(text);
    ASSERT_TRUE(value) << text;
    ours += json_stringify(*value) + "\n";
  }
  const std::string theirs = run_node(
      "const out = [];\n"
      "for (const l of require('fs').readFileSync(0, 'utf8').split('\\n')) if (l) "
      "out.push(JSON.stringify(JSON.parse(l)));\n"
      "process.stdout.write(out.join('\\n') + '\\n');\n",
      input);
  EXPECT_EQ(ours, theirs);
  for (std::string_view bad : {"", "{", "[1,]", "01", "\"\\ud800\"x"}) EXPECT_FALSE(js_parse(bad)) << bad;
}

}  // namespace
}  // namespace morvik::engine
