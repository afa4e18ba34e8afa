// The --exclude and --include readers: each value of the table refused with its exact words, or
// accepted, and the request built from both lists.

#include "engine/core/adopt/tool_selectors.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/adopt/adopt_report.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

// The teaching text is a `string_view` over a literal and so is initialised at compile time;
// copying it in this dynamic initialiser does not depend on the order in which source files are
// initialised.
const std::string k_teach(k_tool_id_teaching);

// One selector value with the reading expected for it; an empty `problem` stands for a reading
// that has none.
struct Row {
  std::string value, state, problem;
  std::optional<std::string> suggestion;
};

// Both the table test and the golden test walk these rows, so a new or changed row that is not
// "known" also changes the golden text. The rows are built on the first call, when `k_teach`
// already holds its text.
const std::vector<Row>& selector_rows() {
  static const std::vector<Row> rows = {
      {"claude", "known", "", std::nullopt},
      {"", "malformed", "an empty tool id", std::nullopt},
      {"cl aude", "malformed", "a tool id containing whitespace (\"cl aude\")", "claude"},
      {"Claude", "malformed", "\"Claude\" is not lowercase; " + k_teach, "claude"},
      {"cursur", "unknown", "\"cursur\" is not a tool id this product knows", "cursor"},
      {"xyz", "unknown", "\"xyz\" is not a tool id this product knows", std::nullopt},
      {"a/b", "malformed", "a tool id containing a path separator (\"a/b\"); " + k_teach, std::nullopt},
      {"a\\b", "malformed", "a tool id containing a path separator (\"a\\\\b\"); " + k_teach, std::nullopt},
      {"..", "malformed", "a tool id that is a dot segment (\"..\"); " + k_teach, std::nullopt},
      {std::string(33, 'a'), "malformed", "a tool id longer than 32 characters", std::nullopt},
      {"cla\u200Bude", "malformed", "a tool id carrying an invisible or control character (\"cla\u200Bude\")",
       "claude"},
      {"\u2800", "malformed", "a tool id carrying an invisible or control character (\"\u2800\")", std::nullopt},
      {"\u200Fzed", "malformed", "a tool id carrying an invisible or control character (\"\u200Fzed\")", "zed"},
      {"zed\u00AD", "malformed", "a tool id carrying an invisible or control character (\"zed\u00AD\")", "zed"},
      {"9lives", "malformed", "\"9lives\" is not a tool id: " + k_teach, std::nullopt},
      {" zed", "malformed", "a tool id with whitespace around it (\" zed\")", "zed"},
  };
  return rows;
}

TEST(ToolSelectors, EachValueIsReadIntoItsStateWithItsExactProblem) {
  for (const Row& row : selector_rows()) {
    // Names the value in a failure message, since all rows share the same three expectations.
    SCOPED_TRACE(row.value);
    const ToolIdReading r = read_tool_id(row.value);
    EXPECT_EQ(r.state, row.state);
    EXPECT_EQ(r.problem.value_or(""), row.problem);
    EXPECT_EQ(r.suggestion, row.suggestion);
  }
}

TEST(ToolSelectors, ListsSplitAtCommasAndTheRequestRefusesInOrder) {
  // The piece after a trailing comma is kept as an empty string, so a stray comma surfaces as a
  // refusal and is not dropped quietly.
  EXPECT_EQ(split_selector_list("claude,"), (std::vector<std::string>{"claude", ""}));
  EXPECT_EQ(split_selector_list(" claude , zed"), (std::vector<std::string>{"claude", "zed"}));
  EXPECT_EQ(split_selector_list(std::nullopt), std::vector<std::string>{});

  const AdoptRequest trailing = read_adopt_request(split_selector_list("claude,"), {}, true);
  ASSERT_EQ(trailing.refusals.size(), 1u);
  // nlohmann::json keeps object keys sorted, so the dump is alphabetical whatever order the code
  // inserts them in.
  EXPECT_EQ(trailing.refusals[0].dump(),
            R"({"flag":"--exclude","problem":"an empty tool id","state":"malformed","suggestion":null,"value":""})");
  EXPECT_EQ(trailing.mode, "apply");

  // Mixes three kinds of refusal in one request: "Zed" is malformed, "cursur" is unknown and
  // "claude" stands in both lists. They must come out in that order, exclude before include and
  // the contradiction last. The repeated "claude" adds one duplicate and no second contradiction.
  const AdoptRequest both = read_adopt_request({"claude", "claude", "Zed"}, {"claude", "cursur"}, false);
  ASSERT_EQ(both.refusals.size(), 3u);
  EXPECT_EQ(both.refusals[0]["flag"], "--exclude");
  EXPECT_EQ(both.refusals[0]["value"], "Zed");
  EXPECT_EQ(both.refusals[1]["flag"], "--include");
  EXPECT_EQ(both.refusals[1]["suggestion"], "cursor");
  EXPECT_EQ(both.refusals[2]["flag"], "--exclude and --include");
  EXPECT_EQ(both.refusals[2]["state"], "contradictory");
  EXPECT_EQ(both.refusals[2]["problem"], "\"claude\" is named by both --exclude and --include; say which you mean");
  EXPECT_EQ(both.exclude, std::vector<std::string>{"claude"});
  EXPECT_EQ(both.duplicates, std::vector<std::string>{"claude"});
  EXPECT_EQ(both.requested_exclude, (std::vector<std::string>{"claude", "claude", "Zed"}));
  EXPECT_EQ(both.mode, "preview");

  // A repeat within one list is noted but is no reason to refuse.
  const AdoptRequest twice = read_adopt_request({"claude", "claude"}, {}, true);
  EXPECT_TRUE(twice.refusals.empty());
  EXPECT_EQ(twice.exclude, std::vector<std::string>{"claude"});
  EXPECT_EQ(twice.duplicates, std::vector<std::string>{"claude"});
}

// Every refused value of the table in one request, with a contradiction and a duplicate: the
// refusal report the person reads and the records the document carries, as a golden copy.
TEST(ToolSelectors, TheRefusalReportAndRecordsOfATableOfValuesAreExact) {
  std::vector<std::string> exclude;
  for (const Row& row : selector_rows())
    if (row.state != "known") exclude.push_back(row.value);
  // "zed" is well formed and known, so it is refused here purely because the include list names it
  // too.
  exclude.push_back("zed");
  const AdoptRequest request = read_adopt_request(exclude, {"cursor", "zed", "cursor", "cursur"}, true);
  // Duplicates are counted within each list: "cursor" comes twice in the include list, while "zed"
  // comes once in each and is not one.
  EXPECT_EQ(request.duplicates, std::vector<std::string>{"cursor"});
  std::string text;
  adopt_request_refusal_report(request.refusals, text);
  // The marker parts the report for people from the JSON records, one to a line, so a golden
  // difference shows which of the two changed.
  text += "--- records ---\n";
  for (const nlohmann::json& refusal : request.refusals) text += refusal.dump() + "\n";
  const std::filesystem::path golden = morvik::testing::source_dir() / "engine/core/adopt/testdata/selectors.txt";
  // With the variable set, the golden is rewritten before it is read back, so that run compares
  // the text with itself; the changed file has to be checked by eye.
  if (std::getenv("MORVIK_WRITE_GOLDENS")) morvik::testing::write_file(golden, text);
  EXPECT_EQ(text, morvik::testing::read_file(golden));
}

}  // namespace
}  // namespace morvik::engine
