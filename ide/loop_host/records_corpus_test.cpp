// The edge cases of the host-call and door records, as one corpus (testdata/records.corpus): each
// case names what is read (a whole call, one kind's or tool's input, or a record by its type),
// the road, the JSON, and the expected error text or a summary of the record read.

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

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

// The corpus, one parameter a section of it.
struct Section {
  std::string title;
  std::vector<Case> cases;
};

std::vector<Section> sections() {
  std::vector<Section> out;
  for (Case& c : records_testing::load_corpus()) {
    if (out.empty() || out.back().title != c.section) out.push_back({c.section, {}});
    out.back().cases.push_back(std::move(c));
  }
  return out;
}

// A section as a test's parameter: its place and title. Every start of the test program registers
// the tests, so the titles are read without the cases, which only the section's own test reads.
struct SectionName {
  std::size_t index = 0;
  std::string title;
};

// The titles sections() gives, in its order, from the same lines.
std::vector<SectionName> section_names() {
  std::vector<SectionName> out;
  std::istringstream in(testing::read_file(testing::source_dir() / "ide/loop_host/testdata/records.corpus"));
  std::string line, section;
  bool have_case = false;
  const auto take = [&] {
    if (out.empty() || out.back().title != section) out.push_back({out.size(), section});
  };
  while (std::getline(in, line)) {
    if (line.starts_with("# ==== ")) {
      section = line.substr(7, line.find_last_not_of("= ") - 6);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (have_case) take();
    have_case = !have_case;
  }
  if (have_case) take();
  return out;
}

class RecordsCorpus : public ::testing::TestWithParam<SectionName> {};

TEST_P(RecordsCorpus, EveryCaseReadsAsWritten) {
  const std::vector<Section> all = sections();
  ASSERT_LT(GetParam().index, all.size());
  const Section& section = all[GetParam().index];
  ASSERT_EQ(section.title, GetParam().title);
  ASSERT_GT(section.cases.size(), 0u);
  for (const Case& c : section.cases) {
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

// A section's title in a test's name: its words run together, capitalised.
std::string name_of(const ::testing::TestParamInfo<SectionName>& info) {
  std::string name;
  bool start = true;
  for (char ch : info.param.title) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) {
      start = true;
      continue;
    }
    name += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
    start = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sections, RecordsCorpus, ::testing::ValuesIn(section_names()), name_of);

}  // namespace
}  // namespace morvik::ide
