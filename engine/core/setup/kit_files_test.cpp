/*
 * Checks the table fallbacks, the path text functions, the guard script cursor and the counts of
 * versioning findings. Inputs are literals, so no test needs files on disk, and the looped cases
 * print their input on failure to show which one broke.
 */
#include "engine/core/setup/kit_files.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tuple>

#include "engine/core/checks/no_versioning_counts.hpp"

namespace morvik::engine {
namespace {

TEST(KitFiles, CustodyAndManifestTablesFallBackToTheirLastRow) {
  EXPECT_EQ(file_class_description("no-such-class").gate, "note");
  // The gate "note" also belongs to "customer-file", which has no remedy, so the remedy text is
  // what proves the last row was returned.
  EXPECT_TRUE(file_class_description("no-such-class").remedy->starts_with("Run `node tools/brain/brain-upgrade.mjs"));
  EXPECT_EQ(file_class_description("customer-data").gate, "report");
  // "ok" finds its own row and "whatever" falls through to it, so both must give the same verdict.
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
  // Inner empty segments stay while the trailing separator goes; the leading "/" below shows up as
  // an empty first segment.
  EXPECT_EQ(split_path_segments("a//b/"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(split_path_segments("a\\b/c"), (std::vector<std::string_view>{"a\\b", "c"}));
  EXPECT_EQ(split_path_segments("/a"), (std::vector<std::string_view>{"", "a"}));
  EXPECT_EQ(split_path_segments(""), (std::vector<std::string_view>{""}));
  EXPECT_EQ(path_base_name("/tools/brain/check-record.mjs/"), "check-record.mjs");
  EXPECT_EQ(path_base_name("tools/brain\\check-record.mjs"), "brain\\check-record.mjs");
  EXPECT_EQ(path_base_name("C:check-record.mjs"), "C:check-record.mjs") << "no drive letters";

  // One word matches, one names a guard script but is no file operand, and the last is an operand
  // but no guard script.
  const std::vector<ScriptWord> words{{"node", false},
                                      {"tools/brain/check-record.mjs", true},
                                      {"check-structure.mjs", false},
                                      {"&&", false},
                                      {"tools/brain/check-brain.mjs", true}};
  std::size_t cursor = 0;
  EXPECT_EQ(next_guard_script(words, &cursor), "check-record.mjs");
  // The match is the second word, index 1, so the cursor rests at 2.
  EXPECT_EQ(cursor, 2u);
  EXPECT_FALSE(next_guard_script(words, &cursor));
  // The failed search consumed the remaining three words, so another call would return nothing at
  // once.
  EXPECT_EQ(cursor, words.size());
}

TEST(KitFiles, PathTextIsResolvedAndComparedByThisSystemsRules) {
  // The cases cover joining, folding ".." and standing alone as an absolute target. "/" with "."
  // joins to "//.", whose segments are all dropped, leaving "/".
  for (const auto& [base, target, resolved] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"/repo", "tools/brain/x.mjs", "/repo/tools/brain/x.mjs"},
           {"/repo", "../x", "/x"},
           {"/repo", "", "/repo"},
           {"/repo", ".", "/repo"},
           {"/repo/", "./a//b/", "/repo/a/b"},
           {"/repo", "/x", "/x"},
           {"/", ".", "/"},
           {"/repo", "../../../x", "/x"},            // never above the root
           {"/repo", "a\\b.mjs", "/repo/a\\b.mjs"},  // a backslash is part of the name
           {"repo", "../../x", "../x"},
       })
    EXPECT_EQ(resolve_path_text(base, target), resolved) << base << " + " << target;

  // "a/b/" gives "a/b" because the cut is made at the last separator without trimming first.
  for (const auto& [path, folder] : std::vector<std::pair<std::string, std::string>>{
           {"x.mjs", "."}, {"/x.mjs", "/"}, {"a/b/", "a/b"}, {"/repo/tools/x", "/repo/tools"}, {"a\\b", "."}})
    EXPECT_EQ(path_dir_name(path), folder) << path;

  // "/repo" to "/REPO/x" shares only the root segment, so one ".." is followed by the whole
  // differing path.
  for (const auto& [base, target, relative] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"/repo", "/repo/Tools/x", "Tools/x"},
           {"/repo", "/REPO/x", "../REPO/x"},  // letter case counts
           {"/repo/a", "/x", "../../x"},
           {"/repo", "/repo", ""},
           {"/repo", "x", "x"},
       })
    EXPECT_EQ(relative_path(base, target), relative) << base << " -> " << target;

  // The forward-slash forms keep a backslash, an ordinary character of a name here.
  EXPECT_EQ(forward_slashes("tools\\brain/x.mjs"), "tools\\brain/x.mjs");
  EXPECT_EQ(relative_path_slashed("/repo", "/repo/tools/a\\b.mjs"), "tools/a\\b.mjs");
  EXPECT_TRUE(same_segment("a\\b", "a\\b"));
  EXPECT_FALSE(same_segment("Tools", "tools"));
  // Both spellings display as the same word, one with a single accented character and one with a
  // combining accent, but their bytes differ.
  EXPECT_FALSE(same_segment("caf\u00e9", "cafe\u0301")) << "segments compare as bytes, not as text";

  // "C:/x" counts as inside because only a leading "/" makes a path absolute here.
  for (const auto& [relative, escapes] : std::vector<std::pair<std::string, bool>>{
           {"../x", true}, {"..x", true}, {"/x", true}, {"C:/x", false}, {"tools/brain/x.mjs", false}, {"", false}})
    EXPECT_EQ(escapes_repository(relative), escapes) << relative;
}

TEST(NoVersioningCounts, NameEveryKindEvenWithoutFindings) {
  // Comparing the full dump fixes the set of keys and their order, with a zero for each kind.
  EXPECT_EQ(no_versioning_counts({}).dump(),
            R"({"configuration-problem":0,"declaration-problem":0,"versioned-reference":0})");
  // The unrelated "other" between the two hits must not disturb their count.
  EXPECT_EQ(no_versioning_counts({"versioned-reference", "other", "versioned-reference"})["versioned-reference"], 2);
}

}  // namespace
}  // namespace morvik::engine
