/*
 * Tests the choice of a conversation and the resume of an ended Codex session against session
 * files written into the rig's own folder. Each test puts sessions into the registry, writes files
 * or table entries that should or should not match, and compares the resulting arguments or the
 * exact refusal. The files get their real creation time, so the sessions' start times are set back
 * from the present to make the scan's window fit.
 */
#include "ide/sessions/conversation_chooser.hpp"

#include <gtest/gtest.h>

#include "ide/sessions/agent_command.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/transcripts/transcript_state.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using test::ScopedEnv;
using test::SessionRig;

// Both have the form of a conversation id; other text would be dropped before the folder and time
// rules are reached.
constexpr std::string_view k_one = "0d1f6b9e-2c4a-4f7e-9a51-3c2b8e7d6f10";
constexpr std::string_view k_two = "7a2e4c1b-9d3f-4b6a-8e5c-1f0a2b3c4d5e";

// Turns arguments and refusals alike into one string, so a single comparison covers both and a
// failed test shows the sentence.
std::string choice(const std::expected<std::vector<std::string>, std::string>& answer) {
  if (!answer) return answer.error();
  std::string text;
  for (const auto& a : answer.value()) text += (text.empty() ? "" : " ") + a;
  return text;
}

// The folder has to exist on disk, because the resume and the relaunch both turn away a session
// whose folder is gone.
struct ChooserRig : SessionRig {
  ChooserRig() { sfs::create_directories(folder); }
  // Registers a copy and returns another. The scan compares against the registered sessions, so a
  // session that exists only as a local value would not disturb its neighbours.
  Session codex(std::string id, std::uint64_t started_at, bool live = true) {
    Session s;
    s.id = std::move(id);
    s.role = SessionRole::agent;
    s.agent = AgentKind::codex;
    s.label = "Codex \u00b7 web";
    s.cwd = folder.string();
    s.repo_path = folder.string();
    s.worktree = true;
    s.started_at = started_at;
    s.live = live;
    registry().lock_anyway()->push_back(s);
    return s;
  }
  // A Codex session file begun now, in today's folder (UTC).
  void codex_file(std::string_view name, std::string_view conversation, const sfs::path& cwd) {
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd{today};
    char day[16];
    std::snprintf(day, sizeof day, "%04d/%02u/%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    // The second line has no payload, so a candidate comes out only if the first line is the one
    // read.
    morvik::testing::write_file(
        dir / "codex" / "sessions" / day / name,
        R"({"payload":{"id":")" + std::string(conversation) + R"(","cwd":")" + cwd.string() + "\"}}\n{\"more\":1}\n");
  }
  sfs::path folder = dir / "wt" / "codex-1";
  // Points the scan at the rig's files; the chooser looks at this variable before it falls back to
  // the home folder.
  ScopedEnv codex_home{"CODEX_HOME", (dir / "codex").string()};
};

std::uint64_t now() { return unix_seconds(std::chrono::system_clock::now()); }

TEST(ConversationChooser, ACodexSessionFindsItsOwnFileUnlessAnotherStartedBesideIt) {
  ChooserRig rig;
  rig.codex_file("a.jsonl", k_one, rig.folder);
  // This file fails on its recorded folder and the next on its extension, which leaves a.jsonl as
  // the one match.
  rig.codex_file("elsewhere.jsonl", k_two, rig.dir / "other");
  rig.codex_file("notes.txt", k_two, rig.folder);
  // With a start 30 seconds ago the window opens 35 seconds ago and has no end, so a file created
  // just now falls inside.
  const Session s = rig.codex("s1", now() - 30);
  EXPECT_EQ(choice(choose_conversation(*rig.context, s)), "resume " + std::string(k_one));
  EXPECT_EQ(remembered_conversation(rig.tables().conversations, "s1"), std::string(k_one));

  // Two Codex sessions started in one folder 3 seconds apart: neither can tell which is its own.
  const Session a = rig.codex("a", now() - 100, false);
  // Both have ended, which shows that the 5-second rule doesn't depend on a session still running.
  rig.codex("b", now() - 97, false);
  EXPECT_EQ(choice(choose_conversation(*rig.context, a)),
            "The IDE doesn't know which Codex conversation is this chat's own, so it can't restart it now without "
            "risking another chat's. The new choice applies when it next starts.");
  mark_session_ended(rig.registry(), "s1", 0);
}

TEST(ConversationChooser, AConversationAnotherSessionHoldsIsPassedOver) {
  ChooserRig rig;
  rig.codex_file("a.jsonl", k_one, rig.folder);
  // Both files fit the folder and the window, so only the claim on the second one decides. The
  // holder started earlier and therefore sets no upper limit for s1.
  rig.codex_file("b.jsonl", k_two, rig.folder);
  // The other session started long before, beyond the 5-second rule, and holds the second file.
  rig.codex("holder", now() - 4000, false);
  (**rig.tables().conversations.lock())["holder"] = std::string(k_two);
  const Session s = rig.codex("s1", now() - 30, false);
  EXPECT_EQ(choice(choose_conversation(*rig.context, s)), "resume " + std::string(k_one));
}

TEST(ConversationChooser, ClaudeCodeContinuesOnlyAConversationItSaved) {
  ChooserRig rig;
  rig.context->transcripts->default_homes.claude = rig.dir / "claude";
  Session s;
  s.id = "c1";
  s.role = SessionRole::agent;
  s.agent = AgentKind::claude;
  s.label = "Claude Code \u00b7 web";
  s.cwd = rig.folder.string();
  s.live = false;
  rig.registry().lock_anyway()->push_back(s);
  // Nothing is remembered for c1 yet, and Claude Code has no scan to fall back on.
  EXPECT_EQ(choice(choose_conversation(*rig.context, s)),
            "The IDE doesn't know which Claude Code conversation is this chat's own, so it can't restart it now "
            "without risking another chat's. The new choice applies when it next starts.");
  (**rig.tables().conversations.lock())["c1"] = std::string(k_one);
  EXPECT_EQ(choice(choose_conversation(*rig.context, s)),
            "This chat's own conversation (" + std::string(k_one) +
                ") isn't saved where Claude Code keeps it, so there's nothing to continue now. The new choice applies "
                "when it next starts.");
  // Once the file exists the same call succeeds; its content doesn't matter to the chooser.
  morvik::testing::write_file(claude_projects_folder(rig.folder, rig.dir / "claude") / (std::string(k_one) + ".jsonl"),
                              "{}\n");
  EXPECT_EQ(choice(choose_conversation(*rig.context, s)), "--resume " + std::string(k_one));

  // Only the local copy changes, and the chooser goes by the session it is given. The id
  // remembered for c1 is still there, so the answer is that Gemini has nothing to continue, not
  // that the conversation is unknown.
  s.agent = AgentKind::gemini;
  EXPECT_EQ(choice(choose_conversation(*rig.context, s)), "Gemini CLI has no conversation to continue.");
  // The role is tested before the app and the remembered id, so neither matters any more.
  s.role = SessionRole::service;
  EXPECT_EQ(choice(choose_conversation(*rig.context, s)),
            "Claude Code \u00b7 web is not a conversation, so it has nothing to continue.");
}

// An ended Codex helper comes back under a new id continuing the conversation found to be its own.
TEST(ConversationChooser, AnEndedCodexHelperResumesOnItsOwnConversation) {
  ChooserRig rig;
  rig.codex_file("a.jsonl", k_one, rig.folder);
  rig.agents.set_scenario("codex", "sleep 30\n");
  const Session s = rig.codex("old", now() - 30, false);
  auto resumed = resume_session_conversation(*rig.context, s, {}, 80, 24, std::nullopt);
  // The first check is that the resume took the case on, the second that the relaunch worked.
  ASSERT_TRUE(resumed);
  ASSERT_TRUE(*resumed) << resumed->error();
  const auto run = rig.agents.wait_for_run("codex");
  ASSERT_TRUE(run);
  // Stops the test before `end() - 2` could reach outside the list. Only the last two arguments
  // are compared, so others may come before them.
  ASSERT_GE(run->args.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(run->args.end() - 2, run->args.end()),
            (std::vector<std::string>{"resume", std::string(k_one)}));
  EXPECT_NE((*resumed)->id, "old");
  EXPECT_FALSE(find_session(rig.registry(), "old"));

  // A Claude Code helper, or one whose folder is gone, takes the general road.
  Session claude = s;
  claude.agent = AgentKind::claude;
  // This case and the next are turned away by the opening condition, before a conversation is
  // looked for or anything is launched.
  EXPECT_FALSE(resume_session_conversation(*rig.context, claude, {}, 80, 24, std::nullopt));
  Session gone = s;
  gone.cwd = (rig.dir / "gone").string();
  EXPECT_FALSE(resume_session_conversation(*rig.context, gone, {}, 80, 24, std::nullopt));
}

}  // namespace
}  // namespace morvik::ide
