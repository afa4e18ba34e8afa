// The ideas file: written whole, and never written over ideas it could not read.

#include "ide/diagnostics/ideas.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(IdeasStore, AFileThatDoesNotReadIsKeptBeforeTheStoreIsWrittenAndWithoutThatNothingIsWritten) {
  testing::TempDir dir;
  const auto file = dir / "diagnostics" / "ideas.json";
  const Ideas one{{Idea{"i1", 5, "idea", "ide", "Inbox", "Bigger cards", std::nullopt}}, {}};
  ASSERT_TRUE(save_ideas(file, one));
  EXPECT_EQ(testing::read_file(file), serialize_ideas(one));
  EXPECT_EQ(read_ideas(file).waiting.size(), 1u);

  // A file the store cannot read reads as empty; the next write keeps its bytes aside first.
  testing::write_file(file, R"({"waiting":[{"id":"x"}],"sent":[]})");
  EXPECT_TRUE(read_ideas(file).waiting.empty());
  ASSERT_TRUE(save_ideas(file, Ideas{}));
  EXPECT_EQ(testing::read_file(dir / "diagnostics" / "ideas.json.unreadable"), R"({"waiting":[{"id":"x"}],"sent":[]})");
  EXPECT_EQ(testing::read_file(file), serialize_ideas(Ideas{}));

  // Where it cannot be kept aside (a folder stands in its place whose set-aside name would be too
  // long for the file system), nothing is written and what stood there stays.
  const auto blocked = dir / (std::string(246, 'n') + ".json");
  testing::write_file(blocked / "kept", "x");
  const auto saved = save_ideas(blocked, one);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("The idea could not be kept: ")) << saved.error();
  EXPECT_EQ(testing::read_file(blocked / "kept"), "x");
}

}  // namespace
}  // namespace morvik::ide
