/*
 * Checks where `proof_run_in_flight` looks and what it accepts as a run file, using a main
 * checkout with one linked worktree.
 */
#include "ide/git/proof_run.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using morvik::testing::make_repository;
using morvik::testing::sh_ok;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The sentence is written out a second time on purpose of comparison, so a change of wording has
// to be made in both places.
std::string sentence(const stdfs::path& checkout, std::string_view file) {
  return "A Morvik proof run is in flight in " + checkout.string() + " (" + std::string(file) +
         "). While it runs, a new worktree, commit or reference there would stop it, so the IDE changes nothing in "
         "its git until it ends.";
}

TEST(ProofRunInFlight, AskedFromALinkedWorktreeItLooksInTheMainCheckout) {
  TempDir dir;
  const stdfs::path repo = dir / "shop";
  make_repository(repo);
  sh_ok("git worktree add -q -b side ../side", repo);
  const stdfs::path side = dir / "side";
  EXPECT_EQ(proof_run_in_flight(side), std::nullopt);

  const stdfs::path evidence = repo / "scripts/obligations/evidence";
  write_file(side / "scripts/obligations/evidence/run-in-flight.json", "{}");
  EXPECT_EQ(proof_run_in_flight(side), std::nullopt) << "the worktree's own copy does not count";

  // A folder takes the first file's name, and the check after the next write shows that the search
  // then goes on to the second name.
  stdfs::create_directories(evidence / "run-in-flight.json");
  EXPECT_EQ(proof_run_in_flight(side), std::nullopt) << "a folder is not a run file";
  write_file(evidence / "mutation-in-flight.json", "{}");
  EXPECT_EQ(proof_run_in_flight(side), sentence(repo, "mutation-in-flight.json"));
  stdfs::remove(evidence / "run-in-flight.json");
  // Both files exist from here on, and the answer names run-in-flight.json because it is looked
  // for first.
  write_file(evidence / "run-in-flight.json", "{}");
  EXPECT_EQ(proof_run_in_flight(side), sentence(repo, "run-in-flight.json"));
  EXPECT_EQ(proof_run_in_flight(repo), sentence(repo, "run-in-flight.json"));
}

TEST(ProofRunInFlight, AFolderOutsideAnyRepositoryHasNone) {
  TempDir dir;
  morvik::testing::isolate_git();
  EXPECT_EQ(proof_run_in_flight(dir.path()), std::nullopt);
  // git cannot enter a missing folder and fails, which also reads as no proof run.
  EXPECT_EQ(proof_run_in_flight(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace morvik::ide
