// Ideas noted by the person: what is kept of the words, the limit of waiting ideas, ids within one
// millisecond, and a file that cannot be read set aside rather than written over.
#include "ide/board/ideas_commands.hpp"

#include <gtest/gtest.h>

#include "ide/diagnostics/diagnostics_state.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// The members are built in declaration order, so dir must stay above state, whose log path lies
// inside it. The wall clock is fixed at 1700000000123 ms, which makes ids and times exact. add
// takes the text first so that the other words can default, then puts them in the order NewIdea
// declares.
struct IdeasRig {
  IdeasRig() : state(std::make_shared<DiagnosticsLog>(dir / "diagnostics.log")) {
    clock.set_wall(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123)));
  }
  std::expected<Ideas, std::string> add(std::string text, std::string kind = "idea", std::string about = "ide",
                                        std::string room = "Board") {
    return add_idea(state, NewIdea{std::move(kind), std::move(about), std::move(room), std::move(text)}, clock);
  }
  testing::TempDir dir;
  DiagnosticsState state;
  ManualClock clock;
};

TEST(IdeasCommands, WhatIsKeptOfAnIdea) {
  IdeasRig rig;
  std::string long_text;
  for (int i = 0; i < 2500; ++i) long_text += "é";
  // Each é is two bytes in UTF-8, so 2500 of them take 5000 bytes and the 2000 characters kept
  // take 4000. The match on words is case-sensitive: "IDE" becomes "unsure".
  auto first = rig.add("  " + long_text + "  ", "Idea", "IDE", std::string(100, 'r'));
  ASSERT_TRUE(first) << first.error();
  const Idea& kept = first->waiting.at(0);
  EXPECT_EQ(kept.text, long_text.substr(0, 4000));
  EXPECT_EQ(kept.kind, "idea");
  EXPECT_EQ(kept.about, "unsure");
  EXPECT_EQ(kept.room, std::string(80, 'r'));
  EXPECT_EQ(kept.id, "1700000000123-0");
  EXPECT_EQ(kept.at, 1'700'000'000'123u);
  auto second = rig.add("broken save", "broken", "brain", "");
  // The clock has not moved, so the suffix after the dash tells the two ideas apart: 0, then 1.
  EXPECT_EQ(second->waiting.at(1).id, "1700000000123-1");
  EXPECT_EQ(second->waiting.at(1).room, "");
  EXPECT_EQ(second->waiting.at(1).kind, "broken");
  EXPECT_EQ(serialize_ideas(list_ideas(rig.state)), serialize_ideas(*second));
  EXPECT_EQ(testing::read_file(rig.state.ideas_path), serialize_ideas(*second));
}

TEST(IdeasCommands, RefusalsAndAnUnreadableFile) {
  IdeasRig rig;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(rig.add("idea " + std::to_string(i)));
  const std::string full = testing::read_file(rig.state.ideas_path);
  // The list is already full here, yet blank text gets its own message, so that refusal comes
  // before the limit.
  EXPECT_EQ(rig.add(" \n ").error(), "Write the idea first.");
  EXPECT_EQ(rig.add("one more").error(), "50 ideas are already waiting. Send them, and there is room again.");
  EXPECT_EQ(testing::read_file(rig.state.ideas_path), full);

  testing::write_file(rig.state.ideas_path, "{not json");
  auto fresh = rig.add("after the damage");
  ASSERT_TRUE(fresh) << fresh.error();
  // The fifty earlier ideas were overwritten by the damaged text, so the new list starts from
  // nothing and holds one.
  EXPECT_EQ(fresh->waiting.size(), 1u);
  EXPECT_EQ(testing::read_file(rig.dir / "ideas.json.unreadable"), "{not json");
}

}  // namespace
}  // namespace morvik::ide
