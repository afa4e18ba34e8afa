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

}  // namespace
}  // namespace morvik::engine
