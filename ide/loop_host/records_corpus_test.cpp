// The edge cases of the host-call and door records, as one corpus (testdata/records.corpus): each
// case names what is read (a whole call, one kind's or tool's input, or a record by its type),
// the road, the JSON, and the expected error text or a summary of the record read.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ide/loop_host/records_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using records_testing::Outcome;
using records_testing::Way;

struct Case {
  int line = 0;
  std::string entry;
  std::string road;
  std::string input;
  std::string expected;
};

// Two lines a case: "ENTRY ROAD JSON" and the expectation ("! error text", "= summary JSON" or
// "ok"). Blank lines and lines starting with '#' stand between cases.
std::vector<Case> load_corpus(const std::string& text) {
  std::vector<Case> cases;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  Case pending;
  bool have_case = false;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    if (!have_case) {
      std::istringstream words(line);
      words >> pending.entry >> pending.road;
      std::getline(words >> std::ws, pending.input);
      pending.line = number;
      have_case = true;
    } else {
      pending.expected = line;
      cases.push_back(pending);
      have_case = false;
    }
  }
  EXPECT_FALSE(have_case) << "the corpus ends inside a case";
  return cases;
}

// Empty when the outcome is what the expectation says, else why not.
std::string judge(const Outcome& got, const std::string& expected) {
  auto shown = (got.ok ? "read " : "failed: ") + got.text;
  if (expected == "ok") return got.ok ? "" : shown;
  if (expected.starts_with("! ")) return !got.ok && got.text == expected.substr(2) ? "" : shown;
  if (expected.starts_with("= ")) {
    if (!got.ok) return shown;
    auto want = json::parse(expected.substr(2));
    auto have = json::parse(got.text);
    if (!want) return "the summary does not parse: " + want.error();
    return have && records_testing::matches(want->root(), have->root()) ? "" : shown;
  }
  return "unknown expectation";
}

TEST(RecordsCorpus, EveryCaseReadsAsItsPartSays) {
  auto cases = load_corpus(testing::read_file(testing::source_dir() / "ide/loop_host/testdata/records.corpus"));
  ASSERT_GT(cases.size(), 0u);
  for (const Case& c : cases) {
    auto reader = records_testing::entry_reader(c.entry);
    ASSERT_TRUE(reader) << "line " << c.line << ": unknown entry " << c.entry;
    std::vector<Way> ways;
    if (c.road == "value" || c.road == "both") ways.push_back(Way::value);
    if (c.road == "content" || c.road == "both") ways.push_back(Way::content);
    ASSERT_FALSE(ways.empty()) << "line " << c.line << ": unknown road " << c.road;
    for (Way way : ways) {
      std::string verdict = judge((*reader)(c.input, way), c.expected);
      EXPECT_EQ(verdict, "") << "line " << c.line << " (" << c.entry << ", "
                             << (way == Way::value ? "value" : "content") << "): " << c.input << "\n  expected "
                             << c.expected;
    }
  }
}

}  // namespace
}  // namespace morvik::ide
