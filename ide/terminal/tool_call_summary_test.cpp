/*
 * Checks the call labels, the length limit and the failure test against small JSON inputs. Each
 * table row is parsed, passed through the function and compared, with the JSON printed on a
 * mismatch.
 */
#include "ide/terminal/tool_call_summary.hpp"

#include <gtest/gtest.h>

#include "common/json/value.hpp"

namespace morvik::ide {
namespace {

TEST(ToolCallSummary, OneLineForACall) {
  struct Case {
    std::string_view name;
    std::string_view input;
    std::string summary;
  };
  // The blank file_path row shows that the first usable key wins even when "path" could have given
  // a detail; the row with path 7 shows that a value of another type is passed over.
  for (const Case& c : std::initializer_list<Case>{
           {"Edit", R"({"file_path":"src/main.rs"})", "Edit · src/main.rs"},
           {"Bash", R"({"command":"make\n  && make test\n\tquick"})", "Bash · make && make test quick"},
           {"Read", R"({"file_path":"  ","path":"a.txt"})", "Read"},
           {"Bash", R"({"command":["git","status",3]})", "Bash · git status"},
           {"Fetch", R"({"path":7,"url":"https://example.test"})", "Fetch · https://example.test"},
           {"Task", R"({"other":"x"})", "Task"},
       }) {
    const auto input = json::parse(c.input);
    EXPECT_EQ(tool_call_summary(c.name, &input->root()), c.summary) << c.input;
  }
  // Exactly 140 characters come back unchanged; the 141st is replaced by the ellipsis.
  const std::string longest(140, 'a');
  std::string over = longest;
  over += 'a';
  std::string cut = longest;
  cut += "…";
  EXPECT_EQ(squeeze_to_line(longest), longest);
  EXPECT_EQ(squeeze_to_line(over), cut);
}

TEST(ToolCallSummary, FailedResults) {
  struct Case {
    std::string_view result;
    bool failed;
  };
  // The twenty nines exceed a signed 64-bit number, so they count as no failure, and the
  // lower-case "exit code 1" shows that the prefix must match by case.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"is_error":true,"content":"fine"})", true},
           {R"({"is_error":false,"content":"Exit code 2\nmore"})", true},
           {R"({"content":"  Exit code 0"})", false},
           {R"({"content":"exit code 1"})", false},
           {R"({"content":"Exit code"})", false},
           {R"({"content":"Exit code 99999999999999999999"})", false},
           {R"({"content":[{"type":"text","text":"Exit code 1"}]})", true},
       }) {
    EXPECT_EQ(tool_result_failed(json::parse(c.result)->root()), c.failed) << c.result;
  }
}

}  // namespace
}  // namespace morvik::ide
