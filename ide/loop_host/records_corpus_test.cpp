// The edge cases of the host-call and door records, as one corpus (testdata/records.corpus): each
// case names what is read (a whole call, one kind's or tool's input, or a record by its type),
// the road, the JSON, and the expected error text or a summary of the record read.

#include <gtest/gtest.h>

#include <string>

#include "ide/loop_host/records_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using records_testing::Case;
using records_testing::Outcome;
using records_testing::Way;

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
  auto cases = records_testing::load_corpus();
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
