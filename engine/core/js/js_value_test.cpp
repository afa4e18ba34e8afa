/*
 * Checks the ordered JSON value in two ways: against literal expected texts, and against Node's
 * own output for generated data. The literal tests cover member order, index keys, number text,
 * layout and spread. The Node test feeds random values and a text corpus to short scripts and
 * compares whole outputs, and it is skipped where Node is not installed. Both generators use fixed
 * seeds, so a given build produces the same input on each run.
 */
#include "engine/core/js/js_value.hpp"

#include <gtest/gtest.h>

#include <random>

#include "engine/core/js/node_differential_testing.hpp"

namespace morvik::engine {
namespace {

using testing::js_text_corpus;
using testing::json_lines;
using testing::k_read_json_lines;
using testing::run_node;

std::vector<std::string> keys_of(const JsObject& o) {
  std::vector<std::string> keys;
  for (const JsEntry& e : o.entries()) keys.push_back(e.key);
  return keys;
}

TEST(JsValue, MembersKeepJavaScriptPropertyOrder) {
  JsObject o;
  // "2" goes before "b", "10" between "2" and "b", and "a" to the end, so both branches of the
  // insert run.
  for (const char* key : {"b", "2", "10", "a"}) js_object_insert(o, key, JsValue(key));
  EXPECT_EQ(keys_of(o), (std::vector<std::string>{"2", "10", "b", "a"}));
  // Setting an existing key changes the value but not the place.
  js_object_insert(o, "b", JsValue(7));
  EXPECT_EQ(keys_of(o), (std::vector<std::string>{"2", "10", "b", "a"}));
  EXPECT_EQ(o.find("b")->number(), 7.0);

  // Near-index keys are ordinary keys and stay in insertion order after every index key.
  JsObject p;
  for (const char* key : {"01", "4294967295", "x", "-1", "4294967294", "0"}) js_object_insert(p, key, nullptr);
  EXPECT_EQ(keys_of(p), (std::vector<std::string>{"0", "4294967294", "01", "4294967295", "x", "-1"}));
}

TEST(JsValue, ArrayIndexKeysAreCanonical) {
  struct Case {
    std::string_view key;
    std::optional<std::uint32_t> index;
  };
  // The last case has eleven characters and fails on length alone, while 4294967295 passes the
  // digit checks and fails on the limit.
  for (const auto& c : std::initializer_list<Case>{
           {"0", 0u},
           {"7", 7u},
           {"4294967294", 4294967294u},
           {"4294967295", {}},
           {"00", {}},
           {"01", {}},
           {"-1", {}},
           {"+1", {}},
           {"1e3", {}},
           {"1.0", {}},
           {" 1", {}},
           {"", {}},
           {"10000000000", {}},
       }) {
    EXPECT_EQ(parse_js_array_index(c.key), c.index) << c.key;
  }
}

TEST(JsValue, CompactAndPrettyTextAreJsonStringifys) {
  JsObject inner;
  js_object_insert(inner, "n", nullptr);
  JsObject outer;
  js_object_insert(outer, "a", JsArray{JsValue(1), JsValue(std::move(inner))});
  js_object_insert(outer, "e", JsArray{});
  js_object_insert(outer, "o", JsObject{});
  const JsValue value(std::move(outer));

  EXPECT_EQ(json_stringify(value), R"({"a":[1,{"n":null}],"e":[],"o":{}})");
  EXPECT_EQ(json_stringify_pretty(value),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {\n"
            "      \"n\": null\n"
            "    }\n"
            "  ],\n"
            "  \"e\": [],\n"
            "  \"o\": {}\n"
            "}");
  std::string nested;
  // At depth 2 the opening bracket gets no indent, since the caller has already placed it. The
  // element stands three levels in, at six spaces, and the closing bracket two levels in, at four.
  json_stringify_pretty(JsArray{JsValue(true)}, nested, 2);
  EXPECT_EQ(nested, "[\n      true\n    ]");

  // Every number is written as the double JavaScript would hold.
  EXPECT_EQ(json_stringify(JsArray{JsValue(18446744073709551615ULL), JsValue(9007199254740993LL), JsValue(-0.0),
                                   JsValue(-5), JsValue("\x01")}),
            R"([18446744073709552000,9007199254740992,0,-5,"\u0001"])");
}

TEST(JsValue, SpreadGivesJavaScriptsMembers) {
  // The four bytes are U+1F600, two UTF-16 units in JavaScript, so two replacement characters
  // follow the "a".
  const JsObject chars = js_object_spread(JsValue("a\xF0\x9F\x98\x80"));
  EXPECT_EQ(json_stringify(JsValue(chars)), "{\"0\":\"a\",\"1\":\"\xEF\xBF\xBD\",\"2\":\"\xEF\xBF\xBD\"}");
  for (const JsValue& v : {JsValue(nullptr), JsValue(true), JsValue(5)}) EXPECT_TRUE(js_object_spread(v).empty());
  EXPECT_EQ(json_stringify(JsValue(js_object_spread(JsArray{JsValue("x"), JsValue(2)}))), R"({"0":"x","1":2})");
  JsObject o;
  // The members go in as z, then 3, and the spread must show them in property order.
  js_object_insert(o, "z", 1);
  js_object_insert(o, "3", 2);
  EXPECT_EQ(json_stringify(JsValue(js_object_spread(JsValue(o)))), R"({"3":2,"z":1})");
}

// A random value with keys that mix index-like and ordinary names, so JavaScript reorders them.
JsValue random_value(std::mt19937& rng, int depth) {
  static const std::vector<std::string> keys = {
      "0", "1", "10", "2", "01", "b", "a", "4294967295", "4294967294", "-1", "\xF0\x9F\x98\x80", "\xEF\xBD\xA1", ""};
  // Beyond depth 3 only the four scalar cases can be drawn, which ends the recursion: containers
  // appear at depths 0 to 3 and their deepest contents at depth 4.
  switch (depth > 3 ? rng() % 4 : rng() % 6) {
    case 0:
      return JsValue(nullptr);
    case 1:
      return JsValue(rng() % 2 == 0);
    case 2: {
      const double values[] = {0.1, -2.5e-8, 1e21, 123456789012345680000.0, 3, -0.0};
      return JsValue(values[rng() % std::size(values)]);
    }
    case 3:
      // The suffix puts a line feed, a quote and a DEL into each string, so escaping is exercised
      // even when the chosen key is empty.
      return JsValue(keys[rng() % keys.size()] + "\n\"\x7f");
    case 4: {
      JsArray a;
      for (unsigned n = rng() % 4; n > 0; --n) a.push_back(random_value(rng, depth + 1));
      return JsValue(std::move(a));
    }
    default: {
      JsObject o;
      // Up to five inserts draw from the same short list, so a key may repeat and overwrite its
      // earlier value.
      for (unsigned n = rng() % 6; n > 0; --n)
        js_object_insert(o, keys[rng() % keys.size()], random_value(rng, depth + 1));
      return JsValue(std::move(o));
    }
  }
}

TEST(JsValueAgainstNode, StringifyAndSpreadMatchJavaScript) {
  MORVIK_REQUIRE_NODE();
  // Node re-reads each compact text, which puts its members in JavaScript's order, and writes it
  // again both ways: any difference in order, spacing or number text shows.
  std::mt19937 rng(11);
  std::string input;
  std::string expected;
  for (int i = 0; i < 400; ++i) {
    const JsValue v = random_value(rng, 0);
    input += json_stringify(v) + "\n";
    // Each value gives two expected lines, matching the two items the script pushes. The pretty
    // text is wrapped as a JSON string so that its line feeds are escaped and it stays on one
    // line.
    expected += json_stringify(v) + "\n";
    const std::string pretty = json_stringify_pretty(v);
    push_json_string(expected, pretty);
    expected += "\n";
  }
  const std::string structured = run_node(
      "const out = [];\n"
      "for (const l of require('fs').readFileSync(0, 'utf8').split('\\n')) {\n"
      "  if (!l) continue;\n"
      "  const v = JSON.parse(l);\n"
      "  out.push(JSON.stringify(v), JSON.stringify(JSON.stringify(v, null, 2)));\n"
      "}\n"
      "process.stdout.write(out.join('\\n') + '\\n');\n",
      input);
  EXPECT_EQ(structured, expected);

  const std::vector<std::string> corpus = js_text_corpus(3, 1500);
  std::string spread;
  for (const std::string& t : corpus) spread += json_stringify(JsValue(js_object_spread(JsValue(t)))) + "\n";
  std::string script(k_read_json_lines);
  // toWellFormed turns each lone surrogate half into U+FFFD, which is what js_object_spread stores
  // for it. The empty text in the corpus arrives as a pair of quotes, so the prelude's filter for
  // empty lines keeps it and line counts agree.
  script +=
      "const out = lines.map(s => JSON.stringify(Object.fromEntries(Object.entries({...s})\n"
      "  .map(([k, v]) => [k, v.toWellFormed()]))));\n"
      "process.stdout.write(out.join('\\n') + '\\n');\n";
  EXPECT_EQ(run_node(script, json_lines(corpus)), spread);
}

}  // namespace
}  // namespace morvik::engine
