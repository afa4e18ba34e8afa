// Talking a card through writes the question into the chat that should talk it over, once, and
// says plainly when no chat can.

#include "ide/inbox/talk_through.hpp"

#include <gtest/gtest.h>

#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_test_support.hpp"
#include "ide/sessions/agent_command.hpp"
#include "ide/sessions/worktree_scan.hpp"

namespace morvik::ide {
namespace {

// A card that fills each part of the message: a label with the separator, one answer with a
// consequence and one without, and a suggestion that is an option's id. It has no from_session, so
// a test that leaves it so gets a card with no asker.
Stored question_card() {
  Stored card;
  card.id = "q5";
  card.kind = "question";
  card.from_label = "Helper · s1";
  card.question = "Ship it?";
  card.options = {{"go", "Ship now", "customers see it today"}, {"wait", "Wait", std::nullopt}};
  card.suggested = "go";
  // The padded entry must come out trimmed, words before reference, as "- it passed review ADR-4".
  // The second holds only blanks and must add no line.
  card.basis = {{"class", " ADR-4 ", " it passed review "}, {"", "  ", ""}};
  return card;
}

// Compares the whole text, so a change in the order of the parts, the line feeds or the
// punctuation shows up here.
TEST(TalkThrough, TheMessageCarriesTheQuestionItsAnswersAndWhatItRestsOn) {
  EXPECT_EQ(talk_message(question_card(), false),
            "The person wants to talk this question through before answering it (card q5); Helper: s1 asked it.\n"
            "The question: Ship it?\n"
            "Its answers:\n"
            "- Ship now — customers see it today\n"
            "- Wait\n"
            "Suggested by whoever asked: Ship now\n"
            "Why (what it rests on):\n"
            "- it passed review ADR-4\n"
            "Help them think it through in plain words. When they settle on an answer, put it on the card with "
            "draft_answer (card \"q5\") — it waits there as \"Send this answer?\" and only their tap sends it. You "
            "cannot answer the card yourself, so never say it is answered.");
  // The same card stripped down: a blank label, no answers and no basis, to check what the message
  // leaves out.
  Stored plain = question_card();
  plain.from_label = " ";
  plain.options.clear();
  // With no options left this can match no id, so it must appear in its own words.
  plain.suggested = "maybe later";
  plain.basis.clear();
  const std::string message = talk_message(plain, true);
  EXPECT_TRUE(message.starts_with("The person tapped \"Talk it through\" on the question you asked them (card q5)."));
  EXPECT_NE(message.find("\nSuggested by whoever asked: maybe later\n"), std::string::npos) << message;
  EXPECT_EQ(talk_message(plain, false).find("asked it"), std::string::npos);
}

// Follows one card to its live asker and a second tap on it, then cards that nobody can talk
// through, then an id that does not exist.
TEST(TalkThrough, TheAskingChatHearsTheQuestionOnceAndOtherwiseTheCardSaysWhoCould) {
  test::InboxRig desk;
  desk.inbox = load_inbox(desk.dir / "data" / "inbox.jsonl");
  Session s;
  s.id = "s1";
  s.agent = AgentKind::claude;
  s.label = "Helper · s1";
  s.repo_path = desk.dir.path().string();
  const auto run = desk.run_scripted_claude(s, "keys 20\n");
  Stored card = question_card();
  card.from_session = "s1";
  ASSERT_TRUE(push_inbox_card(*desk.inbox, card));

  const auto talked = talk_card_through(*desk.inbox_reach(), "q5");
  ASSERT_TRUE(talked) << talked.error();
  // The asker was running, so there is no note, and the label keeps its raw " · ".
  EXPECT_EQ(talked->talk, (CardTalk{"s1", "Helper · s1", std::nullopt}));
  // The keys arrive over time. "draft_answer" stands after the question in the message, so once it
  // is there the question can be checked without waiting.
  ASSERT_TRUE(test::eventually([&] { return run.keys().find("draft_answer") != std::string::npos; }));
  EXPECT_NE(run.keys().find("The question: Ship it?"), std::string::npos) << run.keys();
  // While that chat runs, another tap sends nothing more.
  EXPECT_EQ(talk_card_through(*desk.inbox_reach(), "q5")->talk, talked->talk);
  // Gives a wrongly repeated message time to arrive before the keys are read.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto keys = run.keys();
  // The first and last positions are equal only when the text occurs once; the check above has
  // already shown that it occurs.
  EXPECT_EQ(keys.find("The question:"), keys.rfind("The question:")) << "the question arrived once";

  // Raised by the IDE itself, about a project nobody runs, or about none.
  Stored raised = question_card();
  // The label still names a helper, but from_session is empty, and that alone makes the card one
  // the IDE raised.
  raised.id = "q6";
  raised.about = "Atlas";
  ASSERT_TRUE(push_inbox_card(*desk.inbox, raised));
  EXPECT_EQ(talk_card_through(*desk.inbox_reach(), "q6").error(),
            "No one can talk q6 through now. The IDE raised this itself, so there is no chat that asked it. Atlas's "
            "orchestrator is not running either: start it in Talk, or answer it here.");
  raised.id = "q7";
  // With neither a seat nor `about` there is no project to look for, so the refusal must not
  // suggest starting an orchestrator.
  raised.about = "";
  ASSERT_TRUE(push_inbox_card(*desk.inbox, raised));
  EXPECT_EQ(talk_card_through(*desk.inbox_reach(), "q7").error(),
            "No one can talk q7 through now. The IDE raised this itself, so there is no chat that asked it. It names "
            "no project whose orchestrator could; answer it here.");
  // A refused talk leaves nothing on the card.
  EXPECT_FALSE(find_inbox_card(*desk.inbox, "q7")->talk);
  EXPECT_EQ(talk_card_through(*desk.inbox_reach(), "q404").error(), "there is no question q404");
}

// The asker has ended: it is started again when the machine has the memory and it can be, and
// otherwise the project's orchestrator is told why it talks the card through.
TEST(TalkThrough, AnEndedAskerIsStartedAgainOrItsProjectsOrchestratorIsToldWhyNot) {
  // Three cards go through in turn: too little memory, a restart that fails, and a restart that
  // works. The first two must reach the orchestrator and the third must not.
  test::InboxRig desk;
  desk.inbox = load_inbox(desk.dir / "data" / "inbox.jsonl");
  // Home and the slot folder point into the rig's own directory, so neither the transcripts nor
  // the memory floor come from the machine running the test.
  test::ScopedEnv home("HOME", (desk.dir / "home").string());
  test::ScopedEnv slot("MORVIK_SLOT_DIR", (desk.dir / "slot").string());
  const std::filesystem::path repo = desk.dir / "shop";
  testing::make_repository(repo);
  const std::filesystem::path worktree = desk.dir / "worktrees" / "shop-1a2b" / "claude-1";
  // The worktree and its transcript file are what the scan below turns into a session that is
  // listed but not live, which is the state a restart starts from.
  testing::sh_ok("git worktree add -q -b morvik/claude-1 '" + worktree.string() + "'", repo);
  testing::write_file(claude_projects_folder(worktree, desk.dir / "home" / ".claude") / "0d1f6b9e.jsonl", "{}\n");
  scan_ide_worktrees(*desk.context, {repo});
  const Session asker = sessions_snapshot(desk.registry()).at(0);
  ASSERT_FALSE(asker.live);
  // A registry entry with no process behind it. Words sent to it stay pending, which lets the test
  // count them.
  Session orchestrator{.id = "orch", .role = SessionRole::orchestrator, .project = "Shop", .label = "Orchestrator"};
  orchestrator.level = OrchestratorLevel::project;
  desk.registry().lock_anyway()->push_back(orchestrator);

  // `about` must equal the orchestrator's project exactly, or the fallback finds nobody.
  const auto raise = [&](std::string id, std::string from) {
    Stored card = question_card();
    card.id = std::move(id);
    card.from_session = std::move(from);
    card.from_label = "Helper · s1";
    card.about = "Shop";
    EXPECT_TRUE(push_inbox_card(*desk.inbox, card));
  };
  {
    // About 95 TB, more than the machine has free, so the memory check refuses before a restart is
    // tried.
    test::ScopedEnv floor("MORVIK_SLOT_MIN_FREE_MB", "99999999");
    raise("q1", asker.id);
    const auto talked = talk_card_through(*desk.inbox_reach(), "q1");
    ASSERT_TRUE(talked) << talked.error();
    EXPECT_EQ(talked->talk->session, "orch");
    // The free memory differs from run to run, so only the text on both sides of the figure is
    // compared.
    EXPECT_TRUE(talked->talk->note->starts_with(
        "Helper: s1 has ended, and starting it again needs 99999999 MB of free memory; this computer has "))
        << *talked->talk->note;
    EXPECT_TRUE(talked->talk->note->ends_with(" MB free. Shop's orchestrator talks it through."));
  }
  // Zero turns the memory check off, so the rest does not depend on how much memory is free.
  test::ScopedEnv floor("MORVIK_SLOT_MIN_FREE_MB", "0");
  {
    // The same ended session under another id and without its worktree, which the resume refuses.
    // Only the start and end of the note are checked, as the reason between them comes from the
    // resume.
    Session plain = asker;
    plain.id = "plain";
    plain.worktree = false;
    desk.registry().lock_anyway()->push_back(plain);
    raise("q2", "plain");
    const auto talked = talk_card_through(*desk.inbox_reach(), "q2");
    ASSERT_TRUE(talked) << talked.error();
    EXPECT_TRUE(talked->talk->note->starts_with("Helper: s1 has ended and could not be started again: "))
        << *talked->talk->note;
    EXPECT_TRUE(talked->talk->note->ends_with(" Shop's orchestrator talks it through.")) << *talked->talk->note;
    // One message for q1 and one for q2.
    EXPECT_EQ(pending_session_words(*desk.context, "orch").size(), 2u);
  }

  // Started again in its worktree, it hears the question once its chat is ready.
  desk.agents.set_scenario("claude", "box\nkeys 20\n");
  raise("q3", asker.id);
  const auto talked = talk_card_through(*desk.inbox_reach(), "q3");
  ASSERT_TRUE(talked) << talked.error();
  // The resumed session has a new id, and the card must name the one now running, not the one that
  // asked.
  EXPECT_NE(talked->talk->session, asker.id);
  EXPECT_EQ(talked->talk->note, "Helper: s1 had ended, so it was started again to talk it through.");
  const auto resumed = find_session(desk.registry(), talked->talk->session);
  ASSERT_TRUE(resumed && resumed->live);
  const auto run = desk.agents.wait_for_run("claude");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->cwd, worktree);
  // The question is typed from another thread after the call has returned, so the test has to wait
  // for it.
  EXPECT_TRUE(test::eventually([&] { return run->keys().find("The question: Ship it?") != std::string::npos; }))
      << run->keys();
  // Still two: the restarted asker got the third question, and the orchestrator was not told as
  // well.
  EXPECT_EQ(pending_session_words(*desk.context, "orch").size(), 2u);
  for (Session& s : *desk.registry().lock_anyway())
    if (s.id == "orch" || s.id == "plain") s.live = false;
}

// A main orchestrator started again to talk its own card through runs again as after any resume:
// what follows a resume (the tiers' restart recovery) follows once, for the session now running.
TEST(TalkThrough, AMainOrchestratorStartedAgainIsFollowedAsAfterAResume) {
  // A restarted orchestrator is sent the question directly rather than from a waiting thread, and
  // the after_restart hook must still run for it.
  test::InboxRig desk;
  desk.inbox = load_inbox(desk.dir / "data" / "inbox.jsonl");
  test::ScopedEnv home("HOME", (desk.dir / "home").string());
  test::ScopedEnv slot("MORVIK_SLOT_DIR", (desk.dir / "slot").string());
  test::ScopedEnv floor("MORVIK_SLOT_MIN_FREE_MB", "0");
  const std::filesystem::path folder = desk.dir / "main";
  std::filesystem::create_directories(folder);
  testing::write_file(claude_projects_folder(folder, desk.dir / "home" / ".claude") / "0d1f6b9e.jsonl", "{}\n");
  desk.registry().lock_anyway()->push_back(Session{.id = "s-main",
                                                   .role = SessionRole::orchestrator,
                                                   .agent = AgentKind::claude,
                                                   .label = "Main",
                                                   .cwd = folder.string(),
                                                   .live = false,
                                                   .level = OrchestratorLevel::main});
  desk.agents.set_scenario("claude", "box\nkeys 20\n");
  // The card names no seat, so the search goes from the ended asker straight to the restart.
  Stored card = question_card();
  card.from_session = "s-main";
  card.from_label = "Main";
  ASSERT_TRUE(push_inbox_card(*desk.inbox, card));

  const auto reach = desk.inbox_reach();
  std::vector<std::string> followed;
  // Records the live flag with the id, so being handed the ended session instead of the running
  // one would show.
  reach->after_restart = [&](const Session& s) { followed.push_back(s.id + (s.live ? " (live)" : "")); };
  const auto talked = talk_card_through(*reach, "q5");
  ASSERT_TRUE(talked) << talked.error();
  ASSERT_TRUE(talked->talk);
  // Comparing the whole list checks both that the hook ran once and that it was given the session
  // recorded on the card.
  EXPECT_EQ(followed, std::vector<std::string>{talked->talk->session + " (live)"});
  // The chat it started still runs: a second tap starts nothing, so nothing follows again.
  EXPECT_EQ(talk_card_through(*reach, "q5")->talk, talked->talk);
  EXPECT_EQ(followed.size(), 1u);
  ASSERT_TRUE(desk.agents.wait_for_run("claude"));
}

}  // namespace
}  // namespace morvik::ide
