// Confirming that typed words arrived, from the agent's own transcript: what counts as the same
// words, which lines after the mark count, and a transcript that grows in pieces.

#include "ide/transcripts/arrival.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "testsupport/transcript_fixtures.hpp"

namespace morvik::ide {
namespace {

using testing::append_file;

// In the third and fourth cases text stands before "[from bob]" on its line, so no relayed piece
// begins there and the whole prompt has to match, which it doesn't.
TEST(Arrival, APromptMatchesByWordFormOrOneRelayedPiece) {
  struct Case {
    std::string_view prompt, typed;
    bool matches;
  };
  for (auto c : std::initializer_list<Case>{
           {"[from the person] hello there", "[from the person]  hello\n there", true},
           {"[from ann] one\n[from bob] two", "[from bob] two", true},
           {"see [from bob] two", "[from bob] two", false},
           {"`[from bob] two", "[from bob] two", false},
           {"a\nb", "a b", true},
           {"anything", " \n ", false},
       })
    EXPECT_EQ(prompt_matches(c.prompt, c.typed), c.matches) << c.prompt << " / " << c.typed;
}

// Covers what gives no prompt (a sidechain line, an agent's reply, an agent kind without rules)
// beside what does. A claude line flagged meta still counts, and the parts of a codex item are
// joined by a line feed into one prompt, whatever the case of their type.
TEST(Arrival, PromptsOfEachAgentsLines) {
  struct Case {
    AgentKind agent;
    std::string line;
    std::vector<std::string> prompts;
  };
  for (const auto& c : std::vector<Case>{
           {AgentKind::claude, testing::claude_prompt(testing::pasted("hello", "a=\"b\"")), {"hello"}},
           {AgentKind::claude,
            testing::claude_user_items(R"([{"type":"text","text":"a"},{"type":"text","text":"b"}])"),
            {"a", "b"}},
           {AgentKind::claude, testing::claude_prompt("words", {.sidechain = true}), {}},
           {AgentKind::claude, testing::claude_prompt("meta words", {.meta = true}), {"meta words"}},
           {AgentKind::claude, testing::claude_queued("later"), {"later"}},
           {AgentKind::codex, testing::codex_user(" raw "), {" raw "}},
           {AgentKind::codex,
            testing::codex_item("UserMessage", R"([{"type":"TEXT","text":"a"},{"type":"text","text":"b"}])"),
            {"a\nb"}},
           {AgentKind::codex, testing::codex_agent("reply"), {}},
           {AgentKind::gemini, testing::claude_prompt("x"), {}},
       }) {
    // Each fixture line ends in a line feed, which is cut off because the parser is given the line
    // alone.
    auto doc = parse_transcript_line(std::string_view(c.line).substr(0, c.line.size() - 1));
    ASSERT_TRUE(doc);
    EXPECT_EQ(line_prompts(c.agent, doc->root()), c.prompts) << c.line;
  }
}

// The order of the members matters: the file is made from the homes and the conversation, and the
// source from both of these, so they must be initialized first.
struct Watched {
  testing::TranscriptHomes homes;
  std::string conversation = "aaaaaaaa-0000-4000-8000-000000000001";
  std::filesystem::path file = homes.claude_file("/w", conversation + ".jsonl", "");
  TranscriptSource source{{AgentKind::claude, "/w", 0}, {homes.claude(), homes.codex()}, conversation};
};

TEST(Arrival, OnlyLinesBegunAfterTheMarkCount) {
  Watched w;
  // The second line is left open, without its closing quote or line feed, so that the mark's
  // length falls inside it.
  testing::write_file(w.file, testing::claude_prompt("hello") + R"({"type":"user","message":{"content":"late)");
  const TranscriptMark mark = w.source.mark();
  EXPECT_FALSE(w.source.arrived(mark, "hello"));  // before the mark
  append_file(w.file, R"( words"}})"
                      "\n");
  // The line is whole by now, but it began before the mark's offset, so its words don't count.
  EXPECT_FALSE(w.source.arrived(mark, "late words"));  // begun before the mark, finished after
  const std::string typed = testing::claude_prompt("typed now");
  // Everything but the final line feed is written: the JSON is complete, yet the line isn't
  // finished and must not be read.
  append_file(w.file, typed.substr(0, typed.size() - 1));
  EXPECT_FALSE(w.source.arrived(mark, "typed now"));  // no line feed yet
  append_file(w.file, "\n");
  EXPECT_TRUE(w.source.arrived(mark, "typed now"));
  EXPECT_FALSE(w.source.arrived(mark, ""));
}

// Both transcripts hold the same words. The old one's line lies before the mark, so a match can
// come only from the new file.
TEST(Arrival, ANewTranscriptAfterTheMarkIsReadFromItsStart) {
  testing::TranscriptHomes homes;
  const AgentHomes agent_homes{homes.claude(), homes.codex()};
  const auto old = homes.claude_file("/w", "old.jsonl", testing::claude_prompt("again"));
  TranscriptSource source({AgentKind::claude, "/w", 0}, agent_homes, std::nullopt);
  const TranscriptMark mark = source.mark();
  ASSERT_EQ(mark.file, old);
  // The pause puts the new file's creation clearly after the mark's time, even where file times
  // are coarse.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto fresh = homes.claude_file("/w", "new.jsonl", testing::claude_prompt("again"));
  // A time far ahead makes the new file the one found as current, since no conversation is given
  // to choose by.
  testing::set_file_seconds(fresh, 4'000'000'000);
  EXPECT_TRUE(source.arrived(mark, "again"));

  // A file created before the mark is not the agent's new conversation.
  TranscriptSource other({AgentKind::claude, "/w", 0}, agent_homes, std::nullopt);
  TranscriptMark before = other.mark();
  // The mark is rewritten to cover all of the old file and to lie an hour ahead. The new file,
  // still the current one, now counts as created before the mark, so its matching line is not
  // accepted.
  before.file = old;
  before.length = std::filesystem::file_size(old);
  before.at += std::chrono::hours(1);
  EXPECT_FALSE(other.arrived(before, "again"));
}

// Cuts fall anywhere, inside lines and inside multi-byte characters, and the outcome must not
// depend on them. The fixed seed makes each run cut at the same places.
TEST(Arrival, ChunkedGrowthConfirmsTheSameWords) {
  const std::string sample = testing::claude_sample();
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    Watched w;
    testing::write_file(w.file, "");
    const TranscriptMark mark = w.source.mark();
    for (std::size_t at = 0; at < sample.size();) {
      // The remainder is 0 to 28, so a piece has 1 to 29 bytes, or fewer at the end of the sample.
      const std::size_t n = std::min<std::size_t>(sample.size() - at, 1 + random() % 29);
      append_file(w.file, std::string_view(sample).substr(at, n));
      at += n;
      (void)w.source.arrived(mark, "nothing like it");
    }
    for (std::string_view words : {"Grüße! Fix the login — ünïcödé 日本語 please", "before pasted text after",
                                   "[from the person] thanks", "see picture", "queued words"})
      EXPECT_TRUE(w.source.arrived(mark, words)) << words << " round " << round;
    // These words stand in the sample on a sidechain line, which gives no prompt however it is
    // cut.
    EXPECT_FALSE(w.source.arrived(mark, "sub-agent words"));
  }
}

}  // namespace
}  // namespace morvik::ide
