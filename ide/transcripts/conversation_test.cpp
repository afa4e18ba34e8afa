// The conversation reader: the chat of each agent's transcript, incremental reading (any split of
// the file's growth gives the same messages and ids as one read), the first window of a long
// transcript, and the window and `since` of an answer.

#include "ide/transcripts/conversation.hpp"

#include <gtest/gtest.h>

#include <random>

#include "common/json/read.hpp"
#include "testsupport/transcript_fixtures.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::append_file;

// The byte offset at which line `k` of `text` starts.
std::uint64_t line_offset(std::string_view text, std::size_t k) {
  std::uint64_t at = 0;
  // k must be a line that exists: with too few line feeds find gives npos, npos + 1 wraps to 0 and
  // the count starts again at the top.
  for (std::size_t i = 0; i < k; ++i) at = text.find('\n', at) + 1;
  return at;
}

// Works out the expected id from the sample itself, so a sample whose lines change length needs no
// new numbers here. `rest` is the item index, with a piece number where a prompt was split, as in
// "0.1".
std::string id(std::string_view text, std::size_t line, std::string_view rest = "0") {
  return std::to_string(line_offset(text, line)) + "." + std::string(rest);
}

// Reads from offset 0 without the cache or the first window, which makes it the reference the
// incremental tests compare with.
std::vector<ThreadMessage> read_whole(const stdfs::path& file, AgentKind agent) {
  ConversationReader reader = ConversationReader::fresh(file);
  EXPECT_TRUE(read_conversation_lines(reader, agent));
  return reader.messages;
}

TEST(Conversation, ClaudeTranscriptBecomesTheChat) {
  testing::TempDir dir;
  const std::string sample = testing::claude_sample();
  testing::write_file(dir / "t.jsonl", sample);
  const auto at = std::string(testing::k_fixture_time);
  const std::vector<ThreadMessage> expected = {
      {.id = id(sample, 0), .at = at, .who = "person", .text = "Grüße! Fix the login — ünïcödé 日本語 please"},
      {.id = id(sample, 1), .at = "2026-03-01T10:00:01.000Z", .who = "agent", .text = "Looking at it."},
      {.id = id(sample, 2), .at = at, .who = "tool", .text = "Bash · git status --short"},
      {.id = id(sample, 3), .at = at, .who = "tool", .text = "Result · failed", .answers = "t1"},
      {.id = id(sample, 7), .at = at, .who = "person", .text = "before pasted text after"},
      {.id = id(sample, 8), .at = at, .who = "other", .from = "Builder", .text = "done"},
      {.id = id(sample, 8, "0.1"), .at = at, .who = "person", .text = "thanks"},
      {.id = id(sample, 9),
       .at = at,
       .who = "tool",
       .text = "AskUserQuestion",
       .waits = Waits{.id = "q1",
                      .kind = "question",
                      .questions = {{.question = "Which one?",
                                     .header = "Pick",
                                     .multi_select = true,
                                     .options = {{"A", "first"}, {"B", std::nullopt}}}}}},
      {.id = id(sample, 10), .at = at, .who = "tool", .text = "Result · answered", .answers = "q1"},
      {.id = id(sample, 11), .at = at, .who = "person", .text = "[an image]"},
      {.id = id(sample, 11, "1"), .at = at, .who = "person", .text = "see picture"},
      {.id = id(sample, 12), .at = at, .who = "person", .text = "queued words"},
      {.id = id(sample, 13),
       .at = at,
       .who = "tool",
       .text = "ExitPlanMode",
       .waits = Waits{.id = "p1", .kind = "plan", .plan = "1. do it"}},
      {.id = id(sample, 14), .at = "2026-03-01T10:00:09.000Z", .who = "agent", .text = "Done — 完了."},
  };
  EXPECT_EQ(read_whole(dir / "t.jsonl", AgentKind::claude), expected);
}

TEST(Conversation, CodexTranscriptBecomesTheChat) {
  testing::TempDir dir;
  const std::string sample = testing::codex_sample("/w");
  testing::write_file(dir / "t.jsonl", sample);
  const auto at = std::string(testing::k_fixture_time);
  const std::vector<ThreadMessage> expected = {
      {.id = id(sample, 2), .at = at, .who = "person", .text = "Bitte prüfen: ☃"},
      {.id = id(sample, 3), .at = at, .who = "tool", .text = "shell · git commit -m wip"},
      {.id = id(sample, 5), .at = at, .who = "tool", .text = "shell"},
      {.id = id(sample, 6), .at = at, .who = "tool", .text = "apply_patch · *** Begin Patch"},
      {.id = id(sample, 7), .at = at, .who = "person", .text = "a\nb"},
      {.id = id(sample, 9), .at = at, .who = "agent", .text = "Fertig."},
      {.id = id(sample, 10), .at = at, .who = "agent", .text = "all done"},
  };
  EXPECT_EQ(read_whole(dir / "t.jsonl", AgentKind::codex), expected);
}

TEST(Conversation, AQuestionIsAnsweredOnceAndAFailedResultAlwaysShows) {
  testing::TempDir dir;
  // The call puts q1 into pending. The first result takes it out and shows, the second finds
  // nothing and stays silent, and the failed one for zz shows though no such call was made: four
  // lines, three messages.
  std::string t = testing::claude_tool_use("q1", "AskUserQuestion", R"({"questions":[]})");
  t += testing::claude_tool_result("q1", "ok");
  t += testing::claude_tool_result("q1", "ok again");
  t += testing::claude_tool_result("zz", "boom", true);
  testing::write_file(dir / "t.jsonl", t);
  const auto messages = read_whole(dir / "t.jsonl", AgentKind::claude);
  // Stops the test here on a wrong count, as the lines below index into the vector.
  ASSERT_EQ(messages.size(), 3u);
  // An empty list of questions must still leave waits set; otherwise the call would not be pending
  // and its answer would not show.
  EXPECT_EQ(messages[0].waits->questions.size(), 0u);
  EXPECT_EQ(messages[1].text, "Result · answered");
  EXPECT_EQ(messages[2].text, "Result · failed");
  EXPECT_EQ(messages[2].answers, "zz");
}

// Any split of the file's growth, however it cuts lines, line endings and characters, reads the
// same messages with the same ids as one read of the whole.
TEST(Conversation, ChunkedGrowthReadsTheSameAsOneRead) {
  testing::TempDir dir;
  std::string crlf = testing::claude_sample();
  // The insert moves the line feed to p + 1, so the search goes on from p + 2; from p + 1 it would
  // find the same line feed again without end.
  for (std::size_t p = crlf.find('\n'); p != std::string::npos; p = crlf.find('\n', p + 2)) crlf.insert(p, "\r");
  const std::vector<std::pair<AgentKind, std::string>> samples = {{AgentKind::claude, testing::claude_sample()},
                                                                  {AgentKind::claude, crlf},
                                                                  {AgentKind::codex, testing::codex_sample("/w")}};
  // A fixed seed gives the same cuts on each run, so a failing round can be repeated.
  std::mt19937 random(24);
  for (const auto& [agent, sample] : samples) {
    testing::write_file(dir / "whole.jsonl", sample);
    // Ids are byte offsets and each added "\r" shifts the lines after it, so every sample is
    // compared with its own whole read and not with another's.
    const auto expected = read_whole(dir / "whole.jsonl", agent);
    for (int round = 0; round < 40; ++round) {
      // Each round starts from an emptied file and a new reader, so nothing carries over between
      // rounds.
      testing::write_file(dir / "grown.jsonl", "");
      ConversationReader reader = ConversationReader::fresh(dir / "grown.jsonl");
      for (std::size_t at = 0; at < sample.size();) {
        // Pieces of 1 to 23 bytes, capped at what is left, are short enough to fall inside a line,
        // between "\r" and "\n" and inside a multi-byte character.
        const std::size_t n = std::min<std::size_t>(sample.size() - at, 1 + random() % 23);
        append_file(dir / "grown.jsonl", std::string_view(sample).substr(at, n));
        at += n;
        // Reading after every append, not just at the end, is what makes the reader resume from a
        // cut line.
        ASSERT_TRUE(read_conversation_lines(reader, agent));
      }
      ASSERT_EQ(reader.messages, expected) << "round " << round;
    }
  }
}

TEST(Conversation, AFileThatShrankIsReadAgainFromItsStart) {
  testing::TempDir dir;
  testing::write_file(dir / "t.jsonl", testing::claude_sample());
  ConversationReader reader = ConversationReader::fresh(dir / "t.jsonl");
  ASSERT_TRUE(read_conversation_lines(reader, AgentKind::claude));
  // Has to be shorter in bytes than the sample, since the reader notices a replaced file by its
  // smaller size. The prompt after the plan does not answer it, so q9 stays open.
  const std::string shorter = testing::claude_tool_use("q9", "ExitPlanMode", "{}") + testing::claude_prompt("new");
  testing::write_file(dir / "t.jsonl", shorter);
  ASSERT_TRUE(read_conversation_lines(reader, AgentKind::claude));
  EXPECT_EQ(reader.messages, read_whole(dir / "t.jsonl", AgentKind::claude));
  // The first sample leaves its plan p1 unanswered, so p1 would turn up here if the restart kept
  // the old pending set.
  EXPECT_EQ(reader.pending, std::set<std::string>{"q9"});
}

// Holds one cache for the whole test, so the first read loads the transcript and later ones
// continue with the same reader, as long as the session id and the file stay the same.
struct CacheRig {
  testing::TranscriptHomes homes;
  // Built from homes, so it must be declared after it: members are initialised in the order of
  // their declaration.
  AgentHomes agent_homes{homes.claude(), homes.codex()};
  ConversationCache cache;
  ConversationSubject session{.id = "s1", .transcript = {AgentKind::claude, "/w", 0}};

  ThreadAnswer read(const std::optional<Since>& since = {}) {
    return read_conversation(cache, agent_homes, session, since);
  }
};

TEST(Conversation, AnswerShowsTheLast400AndWhatFollowsASince) {
  CacheRig rig;
  std::string t;
  // Short prompts keep the file small enough to be read from its top, so earlier is exact and
  // earlier_at_least stays false.
  for (int i = 0; i < 1000; ++i) t += testing::claude_prompt("message " + std::to_string(i));
  const auto file = rig.homes.claude_file("/w", "c.jsonl", t);
  ThreadAnswer a = rig.read();
  EXPECT_TRUE(a.available);
  EXPECT_EQ(a.source, file.string());
  // 1000 messages less the window of 400, so the window opens with "message 600".
  EXPECT_EQ(a.earlier, 600u);
  EXPECT_FALSE(a.earlier_at_least);
  ASSERT_EQ(a.messages.size(), 400u);
  EXPECT_EQ(a.messages.front().text, "message 600");
  EXPECT_TRUE(a.whole);

  // What a caller sends once it has everything: the source and the id of the last message it got.
  const Since caught_up{*a.source, a.messages.back().id};
  ThreadAnswer again = rig.read(caught_up);
  EXPECT_TRUE(again.messages.empty());
  // whole is false although the list is empty, which tells the caller to keep what it has.
  EXPECT_FALSE(again.whole);

  append_file(file, testing::claude_prompt("one more"));
  // The same `since` still works, because appending does not change earlier ids. There are now
  // 1001 messages, so the window moves by one and earlier becomes 601, while only the new message
  // is sent.
  ThreadAnswer more = rig.read(caught_up);
  ASSERT_EQ(more.messages.size(), 1u);
  EXPECT_EQ(more.messages[0].text, "one more");
  EXPECT_EQ(more.earlier, 601u);

  EXPECT_EQ(rig.read(Since{*a.source, "0.0"}).messages.size(), 400u);  // scrolled out of the window
  // The id is in the window, but the source names another file, so it is not used and the full
  // window comes back.
  EXPECT_TRUE(rig.read(Since{"/older/file.jsonl", caught_up.after}).whole);
}

TEST(Conversation, FirstReadOfALongTranscriptParsesOnlyItsTail) {
  CacheRig rig;
  // 700 prompts of over 10,000 bytes make more than 7,000,000 bytes, well above the 4,194,304 of
  // the first window. At most 419 such lines fit in it.
  const std::string filler(10'000, 'x');
  std::string t;
  for (int i = 0; i < 700; ++i) t += testing::claude_prompt(std::to_string(i) + " " + filler);
  rig.homes.claude_file("/w", "c.jsonl", t);
  ThreadAnswer a = rig.read();
  EXPECT_TRUE(a.earlier_at_least);
  ASSERT_EQ(a.messages.size(), 400u);
  EXPECT_TRUE(a.messages.back().text.starts_with("699 "));
  // Reading the whole file would give 700 - 400 = 300 here.
  EXPECT_LT(a.earlier, 100u);  // only the last 4 MiB were parsed
  // Reading began in the middle of the file, yet the id must count from the file's first byte, as
  // it would after a full read.
  EXPECT_EQ(a.messages.back().id, std::to_string(line_offset(t, 699)) + ".0");
}

TEST(Conversation, AgentsWithoutAChatAndMissingTranscriptsAnswerWithANote) {
  CacheRig rig;
  // The homes hold no transcript yet. This is a note on an available chat, unlike the agents
  // below.
  EXPECT_EQ(rig.read().note, "Claude Code has not saved any of this conversation yet.");
  rig.session.conversation = "aaaaaaaa-0000-4000-8000-000000000000";  // named but not written yet
  EXPECT_EQ(rig.read().note, "Claude Code has not saved any of this conversation yet.");
  // The agent is checked before the file lookup and the cache, so the missing transcript plays no
  // part in this answer.
  rig.session.transcript.agent = AgentKind::gemini;
  ThreadAnswer g = rig.read();
  EXPECT_FALSE(g.available);
  EXPECT_EQ(g.note, "Gemini CLI's conversation is not read here yet; its terminal is the real thing.");
  rig.session.transcript.agent = AgentKind::shell;
  EXPECT_EQ(rig.read().note, "A shell has no conversation to show as a chat; its terminal is the real thing.");
}

TEST(Conversation, TwoSessionsInOneFolderReadTheirOwnConversations) {
  CacheRig rig;
  const std::string a_id = "aaaaaaaa-0000-4000-8000-000000000000", b_id = "bbbbbbbb-0000-4000-8000-000000000000";
  rig.homes.claude_file("/w", a_id + ".jsonl", testing::claude_prompt("for A"));
  const auto b = rig.homes.claude_file("/w", b_id + ".jsonl", testing::claude_prompt("for B"));
  // Makes B's file by far the newest, so a search by time would choose it. The remembered
  // conversation id has to win for "for A" to come back.
  testing::set_file_seconds(b, 4'000'000'000);
  rig.session.conversation = a_id;
  ThreadAnswer a = rig.read();
  ASSERT_EQ(a.messages.size(), 1u);
  EXPECT_EQ(a.messages[0].text, "for A");
}

TEST(Conversation, AnswerJsonHasExactlyItsKeysInOrder) {
  ThreadAnswer a;
  a.source = "/t.jsonl";
  // Each message covers one case of leaving out: an empty `at` that is still written, an empty but
  // set `from` that is written too, a plan without questions, and a question whose empty list is
  // dropped.
  a.messages = {
      {.id = "0.0", .at = "", .who = "person", .text = "hi"},
      {.id = "9.0", .at = "t", .who = "other", .from = "", .text = "x", .answers = "q"},
      {.id = "9.1", .at = "t", .who = "tool", .text = "P", .waits = Waits{.id = "p", .kind = "plan", .plan = "go"}},
      {.id = "9.2", .at = "t", .who = "tool", .text = "Q", .waits = Waits{.id = "q", .kind = "question"}}};
  // earlierAtLeast is false here and must be absent, while the unset note is written as null.
  EXPECT_EQ(json::write_text(a),
            R"({"available":true,"source":"/t.jsonl","earlier":0,"messages":[)"
            R"({"id":"0.0","at":"","who":"person","text":"hi"},)"
            R"({"id":"9.0","at":"t","who":"other","from":"","text":"x","answers":"q"},)"
            R"({"id":"9.1","at":"t","who":"tool","text":"P","waits":{"id":"p","kind":"plan","plan":"go"}},)"
            R"({"id":"9.2","at":"t","who":"tool","text":"Q","waits":{"id":"q","kind":"question"}}],)"
            R"("shown":400,"whole":true,"note":null})");
  // Now the flag is true and its key must stand between earlier and messages. The unset source
  // becomes null, and the empty message list is written as [] rather than dropped.
  a.earlier_at_least = true;
  a.source.reset();
  a.messages.clear();
  EXPECT_EQ(
      json::write_text(a),
      R"({"available":true,"source":null,"earlier":0,"earlierAtLeast":true,"messages":[],"shown":400,"whole":true,"note":null})");
}

}  // namespace
}  // namespace morvik::ide
