/*
 * Fills a data folder with temporary siblings of a process that has ended, next to files that must
 * survive, and sweeps it once. The list of removed paths is compared with the leftovers, and the
 * survivors are looked up on disk. The diagnostics folder is filled only afterwards and swept by
 * its own function.
 */
#include "ide/app/store_siblings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(StoreSiblings, EveryStoresLeftoverOfAWriterThatIsGoneIsSweptAndNothingElse) {
  testing::TempDir dir;
  // The shell's own process id, which has ended once the shell has answered.
  std::string gone = testing::sh("echo $$").output;
  // The id must lose its newline before it goes into file names. Output without one would make
  // erase throw, as find would give npos.
  gone.erase(gone.find('\n'));
  // This test's own id stands for a writer still at work, so its sibling has to stay.
  const std::string running = std::to_string(::getpid());
  // Each name holds the writer's id, a dash and a number before the suffix. The store's extension
  // stands either before the id, as in waivers.json with tmp, or inside the suffix, as in board
  // with jsonl.part.
  const std::vector<std::string> leftovers = {
      "inbox." + gone + "-1.saving",
      "board." + gone + "-3.jsonl.part",
      "models." + gone + "-1.part",
      "waivers.json." + gone + "-2.tmp",
      "person.json." + gone + "-1.saving",
      "projects." + gone + "-1.json.saving",
      "goals." + gone + "-1.part",
      "conduct." + gone + "-4.part",
      "checkpoints." + gone + "-1.json.saving",
      "recipes/runs." + gone + "-2.part",
      "away." + gone + "-1.part",
      "whats-new." + gone + "-1.part",
      "events-reads." + gone + "-1.part",
      "connections/_proven.json." + gone + "-1.tmp",
      "connections/web-1a2b." + gone + "-1.tmp",
      "permissions/web-1a2b3c4d.json." + gone + "-1.tmp",
      "recipes/runs-carried/r12." + gone + "-1.part",
      "sessions/conversations." + gone + "-1.part",
      "extensions/auto-update." + gone + "-1.part",
      "landing-aside/99-1700000000." + gone + "-1.part",
      "adoptions/shop-00000000ab/before.json." + gone + "-1.part",
      "look/shop/20261219-1/home@wide." + gone + "-1.part",
      "look/shop/20261219-1/report." + gone + "-1.part",
  };
  // The name with x where the id belongs tells of no process that could have ended, so it stays
  // too.
  const std::vector<std::string> kept = {
      "inbox.jsonl", "inbox." + running + "-1.saving", "inbox.x-1.saving",
      // An agent's own files in its account folder, and what stands below a link, are not the stores'.
      "accounts/claude-1/settings." + gone + "-1.part", "outside/report." + gone + "-1.part"};
  for (const auto& name : leftovers) testing::write_file(dir / name, "torn");
  for (const auto& name : kept) testing::write_file(dir / name, "kept");
  std::filesystem::create_directories(dir / "look" / "linked");
  // Links are placed at two depths, as a report below a real repository folder and as an adoption.
  // Following either would remove the leftover in outside.
  std::filesystem::create_symlink(dir / "outside", dir / "look" / "linked" / "20261219-2");
  std::filesystem::create_symlink(dir / "outside", dir / "adoptions" / "linked");

  const auto removed = remove_abandoned_store_siblings(dir.path());
  std::vector<std::string> names;
  for (const auto& path : removed) names.push_back(path.lexically_relative(dir.path()).string());
  std::vector<std::string> expected = leftovers;
  // Directory iteration has no set order, so both lists are sorted before they are compared.
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  // The answer lists only what the sweep says it removed, so the kept files are checked on disk as
  // well.
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;

  // The diagnostics folder's crash marks and trimmed log.
  const std::vector<std::string> diagnostics = {"sent." + gone + "-1.part", "log." + gone + "-2.jsonl.trimmed"};
  for (const auto& name : diagnostics) testing::write_file(dir / "diagnostics" / name, "torn");
  testing::write_file(dir / "diagnostics" / "log.jsonl", "kept");
  // Both leftovers go, while log.jsonl stays because its name carries no writer's id.
  EXPECT_EQ(remove_abandoned_diagnostics_siblings(dir / "diagnostics").size(), diagnostics.size());
  EXPECT_TRUE(std::filesystem::exists(dir / "diagnostics" / "log.jsonl"));
}

}  // namespace
}  // namespace morvik::ide
