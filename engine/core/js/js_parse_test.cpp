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

// A key declared again is named with the label of the object that declares it: the top level, the key
// before it, a nested object, and, inside a list, the last key of the object closed before it.
TEST(DuplicateJsonKeys, EachRowNamesItsObjectByTheKeyMetBeforeIt) {
  struct Case {
    std::string_view text;
    std::vector<std::string> rows;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"a": 1, "a": 2})", {"\"a\" at the top level"}},
           {R"({"o": {"k": 1, "k": 2}})", {"\"k\" inside \"o\""}},
           {R"([{"k": 1, "k": 2}])", {"\"k\" inside a nested object"}},
           {R"({"l": [{"k": 1, "k": 2}]})", {"\"k\" inside a nested object"}},
           {R"({"l": [{"x": 1}, {"k": 1, "k": 2}]})", {"\"k\" inside \"x\""}},
           {R"({"\u0061": 1, "a": 2})", {"\"a\" at the top level"}},
           {R"({"s": "{\"a\": 1", "a": 1, "a": 1})", {"\"a\" at the top level"}},
           {R"({"a": 1, "a": 2, "a": 3})", {"\"a\" at the top level", "\"a\" at the top level"}},
           {"\xEF\xBB\xBF{\"a\": 1, \"a\": 2}", {"\"a\" at the top level"}},
           {R"({"a": [1, 2], "b": {"a": 1}})", {}},
       })
    EXPECT_EQ(repeated_key_rows(c.text), c.rows) << c.text;
}

// The kit's scan names the same rows for every text of a random corpus full of repeated keys.
TEST(DuplicateJsonKeysAgainstKit, TheKitNamesTheSameRows) {
  if (!testing::node_available()) GTEST_SKIP() << "node is not installed";
  std::mt19937 rng(7);
  std::string input, ours;
  for (int i = 0; i < 400; ++i) {
    const std::string text = random_text(rng, 0);
    input += text + "\n";
    for (const std::string& row : repeated_key_rows(text)) ours += row + "|";
    ours += "\n";
  }
  const std::string module = (morvik::testing::source_dir() / "kit/tools/brain/customer-write.mjs").string();
  const std::string theirs =
      run_node("import('" + module +
                   "').then(({ findDuplicateJsonKeys }) => {\n"
                   "  let out = '';\n"
                   "  for (const l of require('fs').readFileSync(0, 'utf8').split('\\n')) if (l) "
                   "out += findDuplicateJsonKeys(l).map((r) => r + '|').join('') + '\\n';\n"
                   "  process.stdout.write(out);\n"
                   "});\n",
               input);
  EXPECT_EQ(ours, theirs);
}

}  // namespace
}  // namespace morvik::engine
