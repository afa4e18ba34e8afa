/*
 * Puts literal paths through the path helpers and compares the results with tables of expected
 * ones. No test creates a file, so the outcome rests on the text of the paths alone. The
 * expectations are non-fatal and print the row's paths, so one run reports every row that differs.
 */
#include "common/fs/paths.hpp"

#include <gtest/gtest.h>

namespace morvik::fs {
namespace {

TEST(PathKey, NormalisesSeparatorsAndKeepsLetterCase) {
  struct Case {
    std::string_view path, key;
  };
  // Runs of separators shrink to one and trailing ones go, so a path of separators alone gets the
  // same empty key as an empty path. The bytes C3 84 are one UTF-8 letter and must come back
  // unchanged.
  for (const auto& c : std::initializer_list<Case>{{"/Users/Ann/Repo/", "/Users/Ann/Repo"},
                                                   {"/home//ann///repo//", "/home/ann/repo"},
                                                   {"///", ""},
                                                   {"", ""},
                                                   {"relative/dir/", "relative/dir"},
                                                   {"/\xC3\x84rger", "/\xC3\x84rger"}}) {
    EXPECT_EQ(path_key(c.path), c.key) << c.path;
  }
}

TEST(PathKey, BothComparisonsTreatSeparatorsAlikeAndLetterCaseAsSignificant) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  // One expected value serves both functions, so same_path_nocase must also tell Repo from repo.
  // The last row differs in a single byte, 84 against A4: the upper and lower case of one UTF-8
  // letter.
  for (const auto& c : std::initializer_list<Case>{{"/work/Repo", "/work/Repo/", true},
                                                   {"/work//Repo", "/work/Repo", true},
                                                   {"/work/Repo", "/work/repo", false},
                                                   {"/work/Repo", "/work/Repo2", false},
                                                   {"/work/A", "/work/A/B", false},
                                                   {"/D/\xC3\x84rger", "/D/\xC3\xA4rger", false}}) {
    EXPECT_EQ(same_path_key(c.a, c.b), c.same) << c.a << " ~ " << c.b;
    EXPECT_EQ(same_path_nocase(c.a, c.b), c.same) << c.a << " ~ " << c.b;
  }
}

TEST(PathPrimitives, TrailingSeparatorsLastComponentsAndContainment) {
  struct Shape {
    std::string_view path, trimmed, last;
  };
  // Trimming touches the end alone: the double separator in /a//b stays, and . and .. are not
  // resolved. A path of separators keeps one of them, unlike its path_key, and has an empty last
  // component.
  for (const auto& c : std::initializer_list<Shape>{{"/a/b", "/a/b", "b"},
                                                    {"/a/b//", "/a/b", "b"},
                                                    {"a", "a", "a"},
                                                    {"a/", "a", "a"},
                                                    {"/a/.", "/a/.", "."},
                                                    {"/a/..", "/a/..", ".."},
                                                    {"/a//b", "/a//b", "b"},
                                                    {"/", "/", ""},
                                                    {"///", "/", ""},
                                                    {"", "", ""}}) {
    EXPECT_EQ(trim_trailing_separators(c.path), c.trimmed) << c.path;
    EXPECT_EQ(last_component(c.path), c.last) << c.path;
  }

  struct Containment {
    std::string_view path, folder;
    bool inside;
  };
  // A folder counts as inside itself. A shared prefix must end at a component border, so /a/b-old
  // is not in /a/b. An empty folder contains nothing, not even the empty path, and the root does
  // not contain a relative path.
  for (const auto& c : std::initializer_list<Containment>{{"/a/b", "/a/b", true},
                                                          {"/a/b/c", "/a/b", true},
                                                          {"/a/b/c", "/a/b/", true},
                                                          {"/a//b/c/", "/a/b", true},
                                                          {"/a/b", "/a/b/c", false},
                                                          {"/a/b-old", "/a/b", false},
                                                          {"/a/bc/d", "/a/b", false},
                                                          {"/A/b", "/a", false},
                                                          {"/x", "/", true},
                                                          {"/", "/", true},
                                                          {"x", "/", false},
                                                          {"/x", "", false},
                                                          {"", "", false}}) {
    EXPECT_EQ(is_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
}

}  // namespace
}  // namespace morvik::fs
