/*
 * Checks the token code from JSON text to stylesheet, then the in-place edit, then the file on
 * disk. The first two tests work on strings alone and compare whole results and whole error
 * sentences, so a change of wording fails them as surely as a change of behaviour. The last one
 * needs a temporary folder, because it is about when a file is written and when it is left alone.
 */
#include "ide/design/design_tokens.hpp"

#include <gtest/gtest.h>

#include "common/json/value.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The parse result is used unchecked, so `value` must be well-formed JSON; a bad text belongs in a
// test of parse_tokens.
std::optional<std::string> css_of(std::string_view value, std::optional<std::string> type = std::nullopt) {
  auto document = json::parse(value);
  return token_css_value(document->root(), type);
}

TEST(DesignTokens, ReadsGroupsTypesAndValuesAsCss) {
  // One text covers several rules: a type inherited over two levels, a type on the token itself, a
  // key with a space, a reference, and members that are no tokens ("$schema" and "note").
  auto tokens = parse_tokens(R"({"$schema": "x", "color": {"$type": "color", "$description": "group",
    "brand": {"$value": "#0a7cff"}, "deep": {"ink": {"$value": {"colorSpace": "srgb", "components": [1, 0.5, 0]}}},
    "note": "passed over"}, "space": {"2xl": {"$type": "dimension", "$value": {"value": 16.0, "unit": "px"},
    "$description": "wide"}}, "Body Text": {"$value": "{ color.brand }"}})");
  // ASSERT and not EXPECT, since the lines below dereference the result and index into it.
  ASSERT_TRUE(tokens) << tokens.error();
  ASSERT_EQ(tokens->size(), 4u);
  EXPECT_EQ((*tokens)[0].name, "color.brand");
  EXPECT_EQ((*tokens)[0].var, "--color-brand");
  EXPECT_EQ((*tokens)[0].kind, "color");
  // The group's "$description" stays with the group; unlike its "$type" it is not handed down to
  // brand.
  EXPECT_EQ((*tokens)[0].description, std::nullopt);
  // The middle component is 0.5 * 255 = 127.5, rounded up to 128.
  EXPECT_EQ((*tokens)[1].css, "rgb(255 128 0)");
  EXPECT_EQ((*tokens)[1].kind, "color");
  EXPECT_EQ((*tokens)[2].var, "--space-2xl");
  EXPECT_EQ((*tokens)[2].css, "16px");
  EXPECT_EQ((*tokens)[2].description, "wide");
  EXPECT_EQ((*tokens)[3].var, "--Body-Text");
  // The spaces inside the braces belong to the name, so each becomes a "-": "--" and
  // "-color-brand-" make "---color-brand-".
  EXPECT_EQ((*tokens)[3].css, "var(---color-brand-)");
  EXPECT_EQ(tokens_stylesheet({(*tokens)[0]}, "site"),
            "/* Made by the Morvik IDE from site's design/tokens.json. Change the tokens there: this file is written "
            "again from them. */\n:root {\n  --color-brand: #0a7cff;\n}\n");

  const std::vector<std::pair<std::string, std::optional<std::string>>> values = {
      {"16", "16"},
      {"16.0", "16"},
      {"0.25", "0.25"},
      {R"({"colorSpace": "srgb", "hex": "#FF0000", "alpha": 1})", "#FF0000"},
      {R"({"colorSpace": "srgb", "hex": "#FF0000", "alpha": 0.5, "components": [1, 0, 0]})", "rgb(255 0 0 / 0.5)"},
      {R"({"colorSpace": "display-p3", "components": [1, 0.5, 0]})", "color(display-p3 1 0.5 0)"},
      {R"({"colorSpace": "srgb", "components": [1, 0.5]})", std::nullopt},
      {R"(["Inter", "Helvetica Neue", "sans-serif"])", "Inter, \"Helvetica Neue\", sans-serif"},
      {"true", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& [value, css] : values) EXPECT_EQ(css_of(value), css) << value;
  // The same function needs the type here: without "cubicBezier" a list of numbers has no CSS
  // form.
  EXPECT_EQ(css_of("[0.4, 0, 0.2, 1]", "cubicBezier"), "cubic-bezier(0.4, 0, 0.2, 1)");

  EXPECT_EQ(parse_tokens("[1]").error(), "design/tokens.json must hold an object of token groups.");
  EXPECT_EQ(parse_tokens(R"({"a": {"$value": true}})").error(), "a's value cannot be written as CSS: true");
  // Only the start is compared, because the rest of the sentence is the JSON parser's own.
  EXPECT_TRUE(parse_tokens("{").error().starts_with("design/tokens.json is not valid JSON: "));
}

TEST(DesignTokens, ChangesOneValueKeepingEveryOtherByte) {
  // The CR LF line ends and uneven spacing would show any rewriting beyond the one value. "brand"
  // stands twice with different values, so the test also sees which of the two is changed.
  const std::string text =
      "{\r\n  \"color\": {\"$type\": \"color\",\r\n    \"brand\": {\"$value\": \"#000000\"},\r\n"
      "    \"brand\": {\"$value\": {\"colorSpace\": \"display-p3\", \"components\": [0, 0, 0], \"alpha\": 0.5}}},\r\n"
      "  \"size\": {\"$value\": {\"value\": 4, \"unit\": \"px\"}}, \"n\": {\"$value\": 2}, \"s\": {\"$value\": "
      "\"a\"},\r\n"
      "  \"l\": {\"$value\": [\"a\"]}\r\n}\r\n";
  // Spaces around the value and capital letters are both put right: the result holds #0a7cff.
  auto colour = set_token_value(text, "color.brand", " #0A7CFF ");
  ASSERT_TRUE(colour) << colour.error();
  std::string expected = text;
  const std::string old = "{\"colorSpace\": \"display-p3\", \"components\": [0, 0, 0], \"alpha\": 0.5}";
  expected.replace(expected.find(old), old.size(),
                   "{ \"colorSpace\": \"srgb\", \"components\": [0.0392, 0.4863, 1], \"hex\": \"#0a7cff\" }");
  EXPECT_EQ(*colour, expected);
  auto reread = parse_tokens(*colour);
  ASSERT_TRUE(reread) << reread.error();
  // Six tokens, as the repeated brand counts twice. Index 1 is the second brand, and it now reads
  // as its hex because the replacement left out the old alpha of 0.5.
  ASSERT_EQ(reread->size(), 6u);
  EXPECT_EQ((*reread)[1].css, "#0a7cff");

  // `from` has to occur in the text, and its first occurrence is the one replaced in the wanted
  // result, so it must be long enough to meet the right token.
  const auto changed = [&](std::string_view name, std::string_view value, std::string_view from, std::string_view to) {
    std::string want = text;
    want.replace(want.find(from), from.size(), to);
    auto got = set_token_value(text, name, value);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, want) << name;
  };
  changed("size", "1.5rem", "{\"value\": 4, \"unit\": \"px\"}", "{ \"value\": 1.5, \"unit\": \"rem\" }");
  // The space typed before the unit is kept inside the unit string.
  changed("size", "16 px", "{\"value\": 4, \"unit\": \"px\"}", "{ \"value\": 16, \"unit\": \" px\" }");
  changed("n", "1e3", "\"$value\": 2}", "\"$value\": 1e3}");
  changed("s", "say \"hi\"", "\"$value\": \"a\"", "\"$value\": \"say \\\"hi\\\"\"");

  // One refusal for each kind of old value that sets a rule, then an unknown name and a blank
  // value. The blank is refused before the token is looked for.
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> refusals = {
      {{"color.brand", "blue"}, "color.brand is kept as a colour object; give it as #rrggbb."},
      {{"size", "rem"}, "size is kept as a number and a unit; rem is not one."},
      {{"n", "16px"}, "n holds a number; 16px is not one."},
      {{"l", "2"}, "l's value is not one the IDE changes in place."},
      {{"nope", "2"}, "design/tokens.json has no token called nope."},
      {{"n", "   "}, "A token needs a value."},
  };
  for (const auto& [asked, sentence] : refusals)
    EXPECT_EQ(set_token_value(text, asked.first, asked.second).error(), sentence);

  // The file is walked as far as the token and no further, and what stops the walk is said in the
  // walk's own words, with the byte it stopped at.
  const std::vector<std::pair<std::string, std::string>> broken = {
      {R"({"a": {"$value": "x)", "a string is not closed"},
      {R"({"a" 1})", "expected ':' at byte 5"},
      {R"({"b": 1 "a": 2})", "expected ',' or '}' at byte 8"},
      {R"({"b": [1 2], "a": {"$value": 1}})", "expected ',' or ']' at byte 9"},
      {R"({1: 2})", "expected a string at byte 1"},
      {R"({"a":)", "the text ends early"},
      {"{\"\xff\": 1}", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"{\"x\xe2\x82y\": 1}", "invalid utf-8 sequence of 2 bytes from index 2"},
  };
  // Two ways of counting meet in this table. "at byte N" counts from the start of the file, so in
  // {"a" 1} the 1 stands at byte 5; "from index N" counts from the string's opening quote, so the
  // byte after it has index 1.
  for (const auto& [file, sentence] : broken) EXPECT_EQ(set_token_value(file, "a", "2").error(), sentence) << file;
  // The walk stops once the top value ends, so the words after it are neither read nor lost.
  EXPECT_EQ(set_token_value(R"({"a": {"$value": 1}} and then some)", "a", "2"),
            R"({"a": {"$value": 2}} and then some)");
}

TEST(DesignTokens, AStylesheetDifferingOnlyByLineEndsIsInStepAndNotWrittenAgain) {
  testing::TempDir dir;
  const std::string css = ":root {\n  --a: 1;\n}\n";
  EXPECT_EQ(tokens_css_state(dir.path(), css), "missing");
  // Comparing with true also fails on an error, since an expected that holds an error equals no
  // value.
  EXPECT_EQ(write_tokens_css(dir.path(), css), true);
  EXPECT_EQ(tokens_css_state(dir.path(), css), "in-step");
  testing::write_file(dir / "design/tokens.css", ":root {\r\n  --a: 1;\r\n}\r\n");
  EXPECT_EQ(write_tokens_css(dir.path(), css), false);
  // The CR LF bytes are still there, which shows that the file was not written again and not
  // merely that false was returned.
  EXPECT_EQ(testing::read_file(dir / "design/tokens.css"), ":root {\r\n  --a: 1;\r\n}\r\n");
  EXPECT_EQ(tokens_css_state(dir.path(), ":root {}\n"), "out-of-step");
}

}  // namespace
}  // namespace morvik::ide
