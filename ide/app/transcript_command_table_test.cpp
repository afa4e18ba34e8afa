// The talk and transcript commands through the command surface, as the window's page calls them,
// on a data folder of their own and fixture agent homes.

#include "ide/sessions/transcript_command_table.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/app/route_activity.hpp"
#include "ide/app/transcript_desk_test_support.hpp"
#include "ide/c2/c2_state.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/say.hpp"
#include "ide/sessions/session_tables.hpp"

namespace morvik::ide {
// Named, so the helpers below stay apart from those of other tests built in one unit with them.
namespace transcript_command_table_test {
namespace {

namespace stdfs = std::filesystem;
using test::Desk;
using test::start_args;

std::uint64_t line_offset(std::string_view text, std::size_t k) {
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < k; ++i) at = text.find('\n', at) + 1;
  return at;
}

TEST(ThreadRead, AnswersTheChatAsExactJsonAndThenOnlyWhatIsNew) {
  Desk desk;
  desk.add("s1", AgentKind::codex, "/work/app");
  const std::string sample = testing::codex_sample("/work/app");
  // Today's date as `YYYY/MM/DD`, zero-padded and in UTC, since `system_clock` days are UTC days.
  const auto day = [] {
    const auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd(now);
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return std::string(text);
  }();
  const stdfs::path file = desk.homes.codex_file(day, "rollout-1.jsonl", sample);
  const auto at = std::string(testing::k_fixture_time);
  const auto msg = [&](std::size_t line, std::string who, std::string text) {
    return R"({"id":")" + std::to_string(line_offset(sample, line)) + R"(.0","at":")" + at + R"(","who":")" + who +
           R"(","text":)" + nlohmann::json(text).dump() + "}";
  };
  const std::string expected = R"({"available":true,"source":)" + nlohmann::json(file.string()).dump() +
                               R"(,"earlier":0,"messages":[)" + msg(2, "person", "Bitte prüfen: ☃") + "," +
                               msg(3, "tool", "shell · git commit -m wip") + "," + msg(5, "tool", "shell") + "," +
                               msg(6, "tool", "apply_patch · *** Begin Patch") + "," + msg(7, "person", "a\nb") + "," +
                               msg(9, "agent", "Fertig.") + "," + msg(10, "agent", "all done") +
                               R"(],"shown":400,"whole":true,"note":null})";
  EXPECT_EQ(desk.ok("thread_read", {{"id", "s1"}}), expected);

  // The id of the last message in the first reply is the position to continue from. The file then
  // grows by one agent line, so exactly one message is new.
  const std::string last = std::to_string(line_offset(sample, 10)) + ".0";
  testing::append_file(file, testing::codex_agent("und noch etwas"));
  const std::string more = desk.ok("thread_read", {{"id", "s1"}, {"since", {file.string(), last}}});
  EXPECT_EQ(nlohmann::json::parse(more)["messages"].size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(more)["whole"], false);
  // `since` can be a pair or an object with `source` and `after`. The same position gives one
  // message again, so the read before it did not use it up.
  const std::string as_object =
      desk.ok("thread_read", {{"id", "s1"}, {"since", {{"source", file.string()}, {"after", last}}}});
  EXPECT_EQ(nlohmann::json::parse(as_object)["messages"].size(), 1u);
}

// A `since` that is given must be complete: an object without `after`, a list of one and a number
// are all refused. Null passes as if it were left out, and the shell session then answers with
// `available` false.
TEST(ThreadRead, RefusesUnknownSessionsAndMalformedSince) {
  Desk desk;
  desk.add("s2", AgentKind::shell, "/work/app");
  EXPECT_EQ(desk.refusal("thread_read", {{"id", "nobody"}}), "there is no session nobody");
  EXPECT_EQ(desk.refusal("thread_read", {{"id", "s2"}, {"since", {{"source", "x"}}}}),
            "invalid args `since` for command `thread_read`: missing field `after`");
  EXPECT_NE(desk.refusal("thread_read", {{"id", "s2"}, {"since", {"x"}}}).find("invalid args `since`"),
            std::string::npos);
  EXPECT_NE(desk.refusal("thread_read", {{"id", "s2"}, {"since", 5}}).find("invalid args `since`"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(desk.ok("thread_read", {{"id", "s2"}, {"since", nullptr}}))["available"], false);
}

// The scripted agent keeps its transcript where Claude Code does; what the person says is typed
// into its real terminal, confirmed from that transcript, and shows in its thread.
TEST(SessionSay, TheAgentsOwnTranscriptConfirmsTheWordsAndShowsThemInItsThread) {
  Desk desk;
  morvik::testing::isolate_git();
  const stdfs::path repo = desk.dir / "shop";
  morvik::testing::make_repository(repo);
  const nlohmann::json started = nlohmann::json::parse(desk.ok("session_start", start_args(repo, "claude")));
  const std::string id = started["id"];
  ASSERT_TRUE(desk.screen_shows(id, "\u2502 >"));  // its box is drawn: it reads what is typed

  // The spaces and the line break around the words are trimmed before they are typed. The answer
  // is a JSON string, so its quotes belong to the expected text.
  ASSERT_EQ(desk.ok("session_say", {{"id", id}, {"text", "  grüß dich, agent \n "}, {"typed", true}}), R"("sent")");
  const auto run = desk.agents.wait_for_run("claude");
  ASSERT_TRUE(run && !run->inputs().empty());
  EXPECT_EQ(run->inputs().front(), "[from the person] grüß dich, agent");
  // The `[from the person]` mark is on what the agent reads; the recorded words and the thread
  // below both carry the bare sentence.
  const auto said = person_said(desk.main().session_tables->person_said, id);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].words, "grüß dich, agent");

  const nlohmann::json thread = nlohmann::json::parse(desk.ok("thread_read", {{"id", id}}));
  ASSERT_EQ(thread["messages"].size(), 1u);
  EXPECT_EQ(thread["messages"][0]["who"], "person");
  EXPECT_EQ(thread["messages"][0]["text"], "grüß dich, agent");
}

TEST(HeldList, ListsHeldHelpersByLabelBytesWithTheirWaitingWords) {
  Desk desk;
  EXPECT_EQ(desk.ok("held_list", nlohmann::json::object()), "[]");
  auto add_labelled = [&](std::string id, std::string label) {
    Session s{.id = id, .agent = AgentKind::claude, .label = std::move(label), .cwd = "/w"};
    ASSERT_TRUE(register_session(*desk.main().sessions, s));
  };
  add_labelled("h1", "builder");
  add_labelled("h2", "Builder");
  add_labelled("h3", "Builder two");
  **desk.main().sessions_context->held_back.lock() = {"h1", "h2", "h3", "gone"};
  (**desk.main().sessions_context->waiting_words.lock())["h3"] = {{"Main: orchestrator", "carry on", 42}};
  // Byte order puts capitals first, so `Builder` and `Builder two` come before `builder`, although
  // h1 was added first. `gone` is held but has no session, so its id stands in for the label.
  EXPECT_EQ(
      desk.ok("held_list", nlohmann::json::object()),
      R"([{"session":"h2","label":"Builder","queued":[]},)"
      R"({"session":"h3","label":"Builder two","queued":[{"from":"Main: orchestrator","text":"carry on","at":42}]},)"
      R"({"session":"h1","label":"builder","queued":[]},{"session":"gone","label":"gone","queued":[]}])");
}

TEST(SessionActivity, ChatAndTurnsOfAClaudeOrCodexSessionOnly) {
  Desk desk;
  // This reference is used again after the next `add`. That works because `Desk` keeps its
  // sessions in a deque, where appending leaves references to existing elements valid; a vector
  // could move them.
  Session& claude = desk.add("s-claude", AgentKind::claude, "/w");
  desk.add("s-gemini", AgentKind::gemini, "/w");
  const std::string conversation = "cccccccc-0000-4000-8000-000000000000";
  (**desk.main().session_tables->conversations.lock())[claude.id] = conversation;
  desk.homes.claude_file("/w", conversation + ".jsonl", testing::claude_sample());
  const std::weak_ptr<MainState> weak = desk.main().shared();

  const auto activity = session_activity(weak, "s-claude");
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->agent, AgentKind::claude);
  EXPECT_EQ(activity->messages.size(), 14u);
  ASSERT_EQ(activity->turns.size(), 1u);
  EXPECT_EQ(activity->turns[0].input_tokens, 115u);
  // The answer is empty for an agent of another kind, for an unknown id and for a main state that
  // is gone. The default `weak_ptr` stands for that last case, since locking it yields null.
  EXPECT_FALSE(session_activity(weak, "s-gemini"));
  EXPECT_FALSE(session_activity(weak, "nobody"));
  EXPECT_FALSE(deliver_as_loop(weak, "nobody", "hi"));
  EXPECT_FALSE(session_activity(std::weak_ptr<MainState>(), "s-claude"));

  // Start-up offers both to whoever holds the structured route.
  const auto* route = desk.main().c2.get();
  ASSERT_TRUE(route);
  const auto* offered = (*route)->session_activity.get();
  ASSERT_TRUE(offered);
  EXPECT_EQ((*offered)("s-claude")->turns, activity->turns);
  const auto* deliver = (*route)->deliver_as_loop.get();
  ASSERT_TRUE(deliver);
  EXPECT_FALSE((*deliver)("nobody", "hi"));
  // The loop's words take every sender's road: a held helper keeps them rather than have them typed.
  desk.add("s-held", AgentKind::claude, "/w");
  **desk.main().sessions_context->held_back.lock() = {"s-held"};
  const auto kept = (*deliver)("s-held", "carry on");
  // There are two layers: the outer value is missing when the session doesn't exist, as for
  // `nobody` above, and the inner one holds the outcome or an error. The message may call
  // `error()` only once the outer value is known to exist.
  ASSERT_TRUE(kept && *kept) << (kept ? kept->error() : "none");
  EXPECT_EQ(**kept, "kept");
  const auto waiting = pending_session_words(*desk.main().sessions_context, "s-held");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].from, "the loop");
  EXPECT_EQ(waiting[0].text, "carry on");
}

// `on` is false in both replies and `chosen` tells them apart: it turns true once the seat has
// been set, even to the value it already had.
TEST(TalkSplitCommands, AnswerTheSeatRowsAsWritten) {
  Desk desk;
  EXPECT_EQ(desk.ok("talk_split_list", nlohmann::json::object()),
            R"([{"seat":"main","label":"Main orchestrator","on":false,"chosen":false,"session":null,"note":null}])");
  EXPECT_EQ(desk.ok("talk_split_set", {{"seat", "main"}, {"on", false}}),
            R"([{"seat":"main","label":"Main orchestrator","on":false,"chosen":true,"session":null,"note":null}])");
  EXPECT_EQ(desk.refusal("talk_split_set", {{"seat", "main"}}),
            "invalid args `on` for command `talk_split_set`: command talk_split_set missing required key on");
}

TEST(AttachmentCommands, DescribeAgainstTheSessionsFolderAndKeepPastes) {
  Desk desk;
  const Session& s = desk.add("s-a", AgentKind::claude, desk.dir.path().string());
  testing::write_file(desk.dir / "notes.md", "x");
  // The mention is relative because the file lies directly in the session's folder.
  EXPECT_EQ(desk.ok("attachment_describe", {{"session", s.id}, {"paths", {(desk.dir / "notes.md").string()}}}),
            R"([{"kind":"file","name":"notes.md","path":)" + nlohmann::json((desk.dir / "notes.md").string()).dump() +
                R"(,"mention":"@notes.md"}])");
  EXPECT_EQ(desk.refusal("attachment_describe", {{"session", s.id}, {"paths", {"/no/such"}}}),
            "/no/such is not there.");
  EXPECT_EQ(desk.refusal("attachment_save", {{"session", "nobody"}, {"name", "a"}, {"data", "aGk="}}),
            "there is no session nobody");
  const nlohmann::json kept =
      nlohmann::json::parse(desk.ok("attachment_save", {{"session", s.id}, {"name", "a b.txt"}, {"data", "aGk="}}));
  // The space in `a b.txt` becomes a hyphen in the kept name, and the mention points into the
  // attachments folder.
  EXPECT_EQ(kept["name"], "a-b.txt");
  EXPECT_TRUE(kept["mention"].get<std::string>().starts_with("@.morvik/attachments/"));
}

TEST(VoiceTyping, IsRefusedInASentence) {
  Desk desk;
  // Only a part of the sentence is compared, so the rest can change without failing the test.
  EXPECT_NE(desk.refusal("voice_typing", nlohmann::json::object()).find("Voice typing can't be started"),
            std::string::npos);
}

}  // namespace
}  // namespace transcript_command_table_test
}  // namespace morvik::ide
