// Turn usage: the turns each agent finished with their tokens, read incrementally.

#include "ide/transcripts/turn_usage.hpp"

#include <gtest/gtest.h>

#include <random>

#include "testsupport/transcript_fixtures.hpp"

namespace morvik::ide {
namespace {

std::vector<TurnUsage> read_all(const std::filesystem::path& file, AgentKind agent) {
  UsageReader reader;
  reader.bind(file);
  EXPECT_TRUE(read_turn_usage(reader, agent));
  return reader.turns;
}

TEST(TurnUsage, CodexTurnsCarryTheLastCountAndTheWindow) {
  testing::TempDir dir;
  std::string t = testing::codex_session_meta("/w");
  t += testing::codex_token_count(1200, 200000);
  t += testing::codex_task_complete("t1");
  // Where the second completion starts; the first ends here, so its offset is this minus its
  // length.
  const auto second = t.size();
  t += testing::codex_task_complete("t2");
  testing::write_file(dir / "c.jsonl", t);
  // The first turn used up the count, so the second has none, while the window carries over.
  EXPECT_EQ(read_all(dir / "c.jsonl", AgentKind::codex),
            (std::vector<TurnUsage>{{1200, 200000, "t1", second - testing::codex_task_complete("t1").size()},
                                    {std::nullopt, 200000, "t2", second}}));
}

TEST(TurnUsage, ClaudeTurnsSumCacheTokensAndOneMessageEndsOnce) {
  testing::TempDir dir;
  // The three add up to 115, the input expected for the first turn.
  const std::string usage = R"({"input_tokens":10,"cache_creation_input_tokens":5,"cache_read_input_tokens":100})";
  std::string t = testing::claude_reply("a", {.at = "t1"}, "m1", "end_turn", usage);
  const auto second = t.size();
  // The same message ends again: still one turn with 115 tokens, but with the time and offset of
  // this line.
  t += testing::claude_reply("b", {.at = "t2"}, "m1", "end_turn");
  // A sidechain line is passed over, so neither its turn nor its 999 tokens appear.
  t += testing::claude_reply("sub", {.at = "t3", .sidechain = true}, "m2", "end_turn", R"({"input_tokens":999})");
  const auto third = t.size();
  // A negative count does not read as unsigned, so the turn has no tokens.
  t += testing::claude_reply("c", {.at = "t4"}, "m3", "end_turn", R"({"input_tokens":-1})");
  testing::write_file(dir / "c.jsonl", t);
  EXPECT_EQ(read_all(dir / "c.jsonl", AgentKind::claude),
            (std::vector<TurnUsage>{{115, std::nullopt, "t2", second}, {std::nullopt, std::nullopt, "t4", third}}));
}

TEST(TurnUsage, ChunkedGrowthReadsTheSameAsOneRead) {
  testing::TempDir dir;
  const std::vector<std::pair<AgentKind, std::string>> samples = {{AgentKind::claude, testing::claude_sample()},
                                                                  {AgentKind::codex, testing::codex_sample("/wé")}};
  // The fixed seed gives the same cuts on each run.
  std::mt19937 random(11);
  for (const auto& [agent, sample] : samples) {
    testing::write_file(dir / "whole.jsonl", sample);
    const auto expected = read_all(dir / "whole.jsonl", agent);
    ASSERT_FALSE(expected.empty());
    for (int round = 0; round < 30; ++round) {
      testing::write_file(dir / "grown.jsonl", "");
      UsageReader reader;
      reader.bind(dir / "grown.jsonl");
      for (std::size_t at = 0; at < sample.size();) {
        // Pieces of 1 to 17 bytes cut through lines and can split the two bytes of "é", so a
        // partial line has to wait for its rest.
        const std::size_t n = std::min<std::size_t>(sample.size() - at, 1 + random() % 17);
        testing::append_file(dir / "grown.jsonl", std::string_view(sample).substr(at, n));
        at += n;
        ASSERT_TRUE(read_turn_usage(reader, agent));
      }
      ASSERT_EQ(reader.turns, expected) << "round " << round;
    }
  }
}

TEST(TurnUsage, ALongTranscriptIsReadFromItsLastFourMegabytesAndAShrinkStartsOver) {
  testing::TempDir dir;
  const std::string filler(4096, 'x');
  std::string t;
  // The filler alone comes to 2560 times 4096 bytes, 10 MiB, well past the stretch that is read.
  for (int i = 0; i < 2560; ++i)
    t += testing::claude_reply(filler, {.at = std::to_string(i)}, "m" + std::to_string(i), "end_turn");
  testing::write_file(dir / "c.jsonl", t);
  UsageReader reader;
  reader.bind(dir / "c.jsonl");
  ASSERT_TRUE(read_turn_usage(reader, AgentKind::claude));
  ASSERT_FALSE(reader.turns.empty());
  // No turn comes from before the last 4 MiB, nor from the line cut by its start.
  EXPECT_GE(reader.turns.front().offset, t.size() - (std::size_t{4} << 20));
  EXPECT_EQ(reader.turns.back().at, "2559");

  // Far shorter than what was read, so the old turns go and the reading starts at offset 0.
  testing::write_file(dir / "c.jsonl", testing::claude_reply("x", {.at = "fresh"}, "z", "end_turn"));
  ASSERT_TRUE(read_turn_usage(reader, AgentKind::claude));
  EXPECT_EQ(reader.turns, (std::vector<TurnUsage>{{std::nullopt, std::nullopt, "fresh", 0}}));
}

TEST(TurnUsage, KeepsTheNewestThousandTurns) {
  testing::TempDir dir;
  std::string t;
  for (int i = 0; i < 1500; ++i)
    t += testing::claude_reply("r", {.at = std::to_string(i)}, "m" + std::to_string(i), "end_turn");
  testing::write_file(dir / "c.jsonl", t);
  const auto turns = read_all(dir / "c.jsonl", AgentKind::claude);
  ASSERT_EQ(turns.size(), 1000u);
  // Turns 0 to 499 were dropped and 500 to 1499 are left.
  EXPECT_EQ(turns.front().at, "500");
}

}  // namespace
}  // namespace morvik::ide
