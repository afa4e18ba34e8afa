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
  gone.erase(gone.find('\n'));
  const std::string running = std::to_string(::getpid());
  const std::vector<std::string> leftovers = {
      "inbox." + gone + "-1.saving",      "board." + gone + "-3.jsonl.part",   "models." + gone + "-1.part",
      "waivers.json." + gone + "-2.tmp",  "person.json." + gone + "-1.saving", "projects." + gone + "-1.json.saving",
      "goals." + gone + "-1.part",        "conduct." + gone + "-4.part",       "checkpoints." + gone + "-1.json.saving",
      "recipes/runs." + gone + "-2.part",
  };
  const std::vector<std::string> kept = {"inbox.jsonl", "inbox." + running + "-1.saving", "inbox.x-1.saving"};
  for (const auto& name : leftovers) testing::write_file(dir / name, "torn");
  for (const auto& name : kept) testing::write_file(dir / name, "kept");

  const auto removed = remove_abandoned_store_siblings(dir.path());
  std::vector<std::string> names;
  for (const auto& path : removed) names.push_back(path.lexically_relative(dir.path()).string());
  std::vector<std::string> expected = leftovers;
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

}  // namespace
}  // namespace morvik::ide
