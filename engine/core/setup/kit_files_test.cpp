#include "engine/core/setup/kit_files.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/checks/no_versioning_counts.hpp"

namespace morvik::engine {
namespace {

TEST(KitFiles, CustodyAndManifestTablesFallBackToTheirLastRow) {
  EXPECT_EQ(file_class_description("no-such-class").gate, "note");
  EXPECT_TRUE(file_class_description("no-such-class").remedy->starts_with("Run `node tools/brain/brain-upgrade.mjs"));
  EXPECT_EQ(file_class_description("customer-data").gate, "report");
  for (const char* code : {"ok", "whatever"}) {
    EXPECT_EQ(install_manifest_verdict(code).grade, "verified");
    EXPECT_FALSE(install_manifest_verdict(code).clause);
    EXPECT_FALSE(install_manifest_verdict(code).remedy);
  }
  EXPECT_EQ(install_manifest_verdict("stripped").grade, "broken");
}

TEST(KitFiles, PathsAreCutAtTheirSeparators) {
  EXPECT_EQ(trim_trailing_separators("///"), "///");
  EXPECT_EQ(trim_trailing_separators("a/b//"), "a/b");
  EXPECT_EQ(trim_trailing_separators("a\\"), "a\\") << "a backslash is part of a name";
  EXPECT_EQ(split_path_segments("a//b/"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(split_path_segments("a\\b/c"), (std::vector<std::string_view>{"a\\b", "c"}));
  EXPECT_EQ(split_path_segments("/a"), (std::vector<std::string_view>{"", "a"}));
  EXPECT_EQ(split_path_segments(""), (std::vector<std::string_view>{""}));
  EXPECT_EQ(path_base_name("/tools/brain/check-record.mjs/"), "check-record.mjs");
  EXPECT_EQ(path_base_name("tools/brain\\check-record.mjs"), "brain\\check-record.mjs");
  EXPECT_EQ(path_base_name("C:check-record.mjs"), "C:check-record.mjs") << "no drive letters";

  const std::vector<ScriptWord> words{{"node", false},
                                      {"tools/brain/check-record.mjs", true},
                                      {"check-structure.mjs", false},
                                      {"&&", false},
                                      {"tools/brain/check-brain.mjs", true}};
  std::size_t cursor = 0;
  EXPECT_EQ(next_guard_script(words, &cursor), "check-record.mjs");
  EXPECT_EQ(cursor, 2u);
  EXPECT_FALSE(next_guard_script(words, &cursor));
  EXPECT_EQ(cursor, words.size());
}

TEST(NoVersioningCounts, NameEveryKindEvenWithoutFindings) {
  EXPECT_EQ(no_versioning_counts({}).dump(),
            R"({"configuration-problem":0,"declaration-problem":0,"versioned-reference":0})");
  EXPECT_EQ(no_versioning_counts({"versioned-reference", "other", "versioned-reference"})["versioned-reference"], 2);
}

}  // namespace
}  // namespace morvik::engine
