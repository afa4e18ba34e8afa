/*
 * Tables of input and expected output for the two ways of removing comments; each row stands
 * alone, and a mismatch prints its input.
 */
#include "engine/core/checks/script_comments.hpp"

#include <gtest/gtest.h>

namespace morvik::engine {
namespace {

TEST(ScriptComments, BlockAndLineCommentsAreRemovedButNotASchemeSeparator) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/* a */ b /* c\nd */", " b "},
      {"x = 1; // note\ny = 2;", "x = 1; \ny = 2;"},
      {"//only\nimport './a.mjs';", "\nimport './a.mjs';"},
      {"a ://b", "a ://b"},
      {"a//b", "a"},
      {"a:///b", "a:/"},
      {"fetch('https://example.test/x') // why", "fetch('https://example.test/x') "},
      {"keep /* never closed\nimport './b.mjs'", "keep /* never closed\nimport './b.mjs'"},
      {"/*/ still open */x", "x"},
      {"a /* one */ b // two /* three */\nc", "a  b \nc"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_script_comments(in), out) << in;
}

TEST(ScriptComments, CodeOnlyBlanksCommentsAndKeepsLiteralsAndLines) {
  // In "return /a//b/" the first slash follows a letter and is a division, so "//b/" is blanked as
  // a comment, four spaces for four characters. The accented letters give one space each, though
  // each takes two bytes.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a / b // c\nd", "a / b     \nd"},
      {"x = /a[/]\\/*b/; y", "x = /a[/]\\/*b/; y"},
      {"f(a /* q */, b)", "f(a        , b)"},
      {"/* a\nb\r\nc */z", "    \n  \n    z"},
      {"s = \"//x\"; // y", "s = \"//x\";     "},
      {"t = `${a} // b` // c", "t = `${a} // b`     "},
      {"/* never closed", "               "},
      {"/*/ x", "     "},
      {"q = 'open // on", "q = 'open // on"},
      {"/re/g.test(x)", "/re/g.test(x)"},
      {"return /a//b/", "return /a    "},
      {"caf/* \u00e9\u00e9 */e", "caf        e"},
      {"a = b\n/x/", "a = b\n/x/"},
      {"'", "'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(code_only(in), out) << in;
}

}  // namespace
}  // namespace morvik::engine
