/*
 * Checks boundary records, the results of governed writes, the ranking of managed writes, and the
 * path functions that resolve or fold a location. The first three are table lookups, so their
 * tests pair declared words with near misses such as "Cycle" or "Verified" and pin what an
 * undeclared word yields. The path tests build real folders and symbolic links in a temporary
 * folder, except for normalize_path, which is tried on paths that need not exist.
 */
#include "engine/core/checks/boundaries.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/checks/reference_kinds.hpp"
#include "engine/core/repository/record_paths.hpp"
#include "engine/core/writes/governed_write.hpp"
#include "engine/core/writes/write_outcomes.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;

TEST(ScanBoundary, UnitComesFromTheKindThenTheCallerThenFile) {
  struct Case {
    std::string_view code;
    std::string_view path;
    std::optional<std::string_view> unit;
    std::string_view expected_path, expected_unit;
  };
  // The rows set the three sources of a unit against each other. "depth-limit" has its own unit,
  // so "directory" beats the caller's "file"; "escapes-root" has none, so the caller's "directory"
  // stands, and without a caller's unit the answer is "file". "Cycle" differs from the declared
  // "cycle" in case alone and is treated as undeclared.
  for (const auto& c : std::initializer_list<Case>{
           {"depth-limit", "", "file", ".", "directory"},
           {"structural-region", "a.md", {}, "a.md", "region"},
           {"interior-of-record", "x", "file", "x", "candidate"},
           {"escapes-root", "link", "directory", "link", "directory"},
           {"escapes-root", "link", {}, "link", "file"},
           {"made-up-code", "p", "region", "p", "region"},
           {"Cycle", "p", {}, "p", "file"},
       }) {
    const ScanBoundary b = new_scan_boundary(c.code, c.path, {{"count", 3}}, c.unit);
    EXPECT_EQ(b.code, c.code);
    EXPECT_EQ(b.path, c.expected_path);
    EXPECT_EQ(b.unit, c.expected_unit) << c.code;
    EXPECT_EQ(b.evidence["count"], 3);
  }
}

TEST(ScanBoundary, KindsAreLookedUpExactly) {
  // Neither case nor surrounding space is forgiven, and an empty code finds nothing.
  for (const char* code : {"Cycle", " cycle", ""}) EXPECT_EQ(lookup_boundary_kind(code), nullptr) << code;
  const BoundaryKind* cycle = lookup_boundary_kind("cycle");
  ASSERT_NE(cycle, nullptr);
  EXPECT_EQ(cycle->coverage, CoverageClass::elsewhere);
  EXPECT_EQ(lookup_boundary_kind("unrecognised-entry")->effect, "unrecognised");
  EXPECT_EQ(lookup_boundary_kind("unrecognised-entry")->coverage, CoverageClass::lost);
  EXPECT_FALSE(lookup_boundary_kind("escapes-root")->unit);
}

TEST(GovernedWrite, ResultCarriesTheDeclaredRowOrFailsClosed) {
  const WriteDescriptor target{"AGENTS.md", "shared", "shared-customer-file"};
  WriteFacts facts;
  // Only `after` and `detail` are filled in, so the expectations on `before` below show what an
  // unset side reads as: not present, 0 bytes and no digest.
  facts.after = WriteEvidence{true, 12, std::string(64, 'a')};
  facts.detail = "why";

  const GovernedWriteResult verified = governed_write_result(target, "verified", facts);
  EXPECT_EQ(verified.outcome, "succeeded");
  EXPECT_EQ(verified.consequence, "clean");
  EXPECT_TRUE(verified.terminal && verified.mutated && verified.attempted);
  EXPECT_EQ(verified.reason,
            "the replacement landed and the target was read back and matches the bytes this run intended.");
  EXPECT_EQ(verified.write_class, "shared-customer-file");
  EXPECT_FALSE(verified.before.present);
  EXPECT_EQ(verified.before.bytes, 0u);
  EXPECT_FALSE(verified.before.digest);
  EXPECT_EQ(verified.after.bytes, 12u);
  EXPECT_EQ(verified.detail, "why");
  EXPECT_FALSE(verified.postcondition);

  // An undeclared state yields a full result, not an error. It is reported as failed and blocking,
  // and also as attempted and mutated, so a caller must reckon with a target that may have
  // changed.
  const GovernedWriteResult unknown = governed_write_result(target, "exploded", {});
  EXPECT_EQ(unknown.reason,
            "this write reached a state the product does not declare (exploded), which is a fault in Morvik.");
  EXPECT_EQ(unknown.outcome, "failed");
  EXPECT_EQ(unknown.consequence, "blocking");
  EXPECT_FALSE(unknown.terminal);
  EXPECT_TRUE(unknown.mutated && unknown.attempted);

  struct Case {
    std::string_view state, outcome, consequence;
  };
  // The last row is the declared "verified" with a capital letter: the match is exact, so it falls
  // to failed and blocking where the lower-case word succeeds.
  for (const auto& c : std::initializer_list<Case>{{"unchanged", "not-attempted", "clean"},
                                                   {"write-refused", "refused", "attention"},
                                                   {"concurrent-change", "failed", "attention"},
                                                   {"partial", "failed", "blocking"},
                                                   {"planned", "pending", "clean"},
                                                   {"Verified", "failed", "blocking"}}) {
    const GovernedWriteResult r = governed_write_result(target, c.state, {});
    EXPECT_EQ(r.outcome, c.outcome) << c.state;
    EXPECT_EQ(r.consequence, c.consequence) << c.state;
  }
}

TEST(GovernedWrite, ManagedWritesListMostSevereFirst) {
  using W = std::optional<std::string>;
  EXPECT_TRUE(managed_write_before(W("unresolved"), W("failed")));
  EXPECT_TRUE(managed_write_before(W("refused"), W("written")));
  EXPECT_FALSE(managed_write_before(W("written"), W("skipped")));
  // An absent outcome is also ranked, here ahead of "invalid".
  EXPECT_TRUE(managed_write_before(std::nullopt, W("invalid")));
  // Both sides rank as blocking, and equal ranks must give false, as a strict ordering used for
  // sorting requires.
  EXPECT_FALSE(managed_write_before(W("Written"), W("unresolved")));  // unknown words rank as blocking
  EXPECT_EQ(lookup_managed_write_outcome("Written"), nullptr);
  EXPECT_EQ(lookup_managed_write_outcome("unresolved")->severity, "blocking");
}

TEST(CanonicalExistingAncestor, ResolvesLinksAndStopsAboveLoops) {
  testing::TempDir dir;
  // The temporary folder may itself be reached through a link, so its canonical form is taken
  // first; otherwise the exact comparisons below could fail on the prefix alone.
  const fs::path root = *canonical_path(dir.path());
  fs::create_directories(root / "real" / "sub");
  fs::create_directory_symlink(root / "real", root / "link");
  // The two links point at each other. The first is made while its target does not exist yet,
  // which a symbolic link allows.
  fs::create_directory_symlink("loop-b", root / "loop-a");
  fs::create_directory_symlink("loop-a", root / "loop-b");

  EXPECT_EQ(canonical_existing_ancestor(root / "real" / "sub"), root / "real" / "sub");
  // Neither "missing" nor "deeper.md" exists, so the walk goes up two steps to "real".
  EXPECT_EQ(canonical_existing_ancestor(root / "real" / "missing" / "deeper.md"), root / "real");
  // The missing last name is dropped and the link is resolved in what remains, so the answer names
  // "real" and not "link".
  EXPECT_EQ(canonical_existing_ancestor(root / "link" / "sub" / "new.md"), root / "real" / "sub");
  EXPECT_EQ(canonical_existing_ancestor(root / "link" / ".." / "real" / "." / "sub"), root / "real" / "sub");
  // A loop counts as something that cannot be resolved, not as an existing folder, so the answer
  // is the folder that holds it.
  EXPECT_EQ(canonical_existing_ancestor(root / "loop-a" / "x"), root);

  // canonical_path, unlike the ancestor search, reports the failure, with different texts for a
  // loop and for a missing name.
  const auto loop = canonical_path(root / "loop-a");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), "ELOOP: too many symbolic links");
  const auto missing = canonical_path(root / "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(CanonicalPath, FollowsRelativeLinksAndChainsOfFortyButNotFortyOne) {
  testing::TempDir dir;
  const fs::path root = *canonical_path(dir.path());
  fs::create_directories(root / "a" / "target");
  // A relative target is read from the folder holding the link, so this one leads from "a" up to
  // the root and back into "a/target".
  fs::create_directory_symlink("../a/target", root / "a" / "rel");
  fs::create_directories(root / "b");
  // Two links in a row, each read from its own folder: "b/chain" leads to "a/rel", which leads to
  // "a/target".
  fs::create_directory_symlink("../a/rel", root / "b" / "chain");
  EXPECT_EQ(canonical_path(root / "b" / "chain"), root / "a" / "target");

  fs::create_directories(root / "c");
  fs::create_directory_symlink(root / "a" / "target", root / "c" / "l0");
  // Each link points at the one before it and l0 at the real folder, so opening lN passes N + 1
  // links: 40 for l39 and 41 for l40.
  for (int i = 1; i <= 40; ++i)
    fs::create_directory_symlink("l" + std::to_string(i - 1), root / "c" / ("l" + std::to_string(i)));
  EXPECT_EQ(canonical_path(root / "c" / "l39"), root / "a" / "target");  // 40 links
  const auto too_long = canonical_path(root / "c" / "l40");
  ASSERT_FALSE(too_long);
  // There is no loop here: passing the limit on links gives the same error as a real one.
  EXPECT_EQ(too_long.error(), "ELOOP: too many symbolic links");
}

TEST(NormalizePath, FoldsLexicallyAgainstTheCurrentFolder) {
  const fs::path cwd = fs::current_path();
  // The folding works on the text alone: "." goes, ".." removes the name before it, repeated and
  // trailing slashes vanish, and ".." at the root stays at the root.
  EXPECT_EQ(normalize_path("/repo/./a/../b"), "/repo/b");
  EXPECT_EQ(normalize_path("//a///b/"), "/a/b");
  EXPECT_EQ(normalize_path("/../.."), "/");
  // Relative input is compared with the folded current folder, so the test holds wherever it is
  // run.
  EXPECT_EQ(normalize_path(""), normalize_path(cwd));
  EXPECT_EQ(normalize_path("x/y"), normalize_path(cwd / "x" / "y"));
  // ".." cancels "exist" although no such folder is there, where canonical_path would report an
  // error.
  EXPECT_EQ(normalize_path("/does/not/exist/.."), "/does/not");
}

}  // namespace
}  // namespace morvik::engine
