/*
 * Exercises the word queue, the rounds that type queued words into an agent, and team pauses that
 * hold those rounds back. Tests that need a terminal run a scripted agent and compare what it
 * received; the others put sessions straight into the registry. Delivery advances when a test
 * calls held_message_round, so a fixed number of calls can show that nothing is typed. Where the
 * agent's own progress matters, eventually repeats the check, often running another round each
 * time. Expected inputs carry the sender prefix that delivery adds to the queued text.
 */
#include "ide/sessions/message_queue.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/continuity_test_support.hpp"
#include "ide/continuity/held_messages.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach_make.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/screens/away_hold.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using test::ContinuityRig;
using test::eventually;

// Builds a live helper whose repository and working directory are the same path. The label
// matters: its text is repeated in the refusal and card sentences checked below.
Session queued_helper(std::string id, const std::string& repo) {
  Session s;
  s.id = std::move(id);
  s.role = SessionRole::agent;
  s.agent = AgentKind::claude;
  s.label = "Claude Code \u00b7 web";
  s.repo_path = repo;
  s.cwd = repo;
  s.live = true;
  return s;
}

// Keeps text and order and drops the sender and the time, since the time comes from the clock and
// would differ from run to run.
std::vector<std::string> texts(const std::vector<QueuedWords>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(w.text);
  return out;
}

// The scripted agent works for a moment (its screen says so), then waits at its box.
const std::string k_busy_then_waiting =
    "say \u273b Working\u2026 (esc to interrupt)\nsleep 1.5\nsay \\033[2J\\033[H\nbox\nread\nbox\nread\nsleep 30\n";

// Neither session has a terminal, so this covers the queue tables alone: s1 is live and takes
// words, s2 has ended and must refuse them.
TEST(MessageQueue, QueuedWordsWaitInOrderAndComeOutByPosition) {
  ContinuityRig rig;
  Session s = queued_helper("s1", "/w/web");
  Session ended = queued_helper("s2", "/w/web");
  ended.live = false;
  rig.registry().lock_anyway()->push_back(s);
  rig.registry().lock_anyway()->push_back(ended);

  // Three spaces trim to nothing, and that refusal comes before the session is looked up.
  EXPECT_EQ(queue_session_words(*rig.context, "s1", "   ", true).error(), "Say something first.");
  EXPECT_EQ(queue_session_words(*rig.context, "nobody", "hi", true).error(), "there is no session nobody");
  EXPECT_EQ(queue_session_words(*rig.context, "s2", "hi", true).error(),
            "Claude Code \u00b7 web has ended; start a new session to continue its work");
  // After trimming, "one" is held twice, at positions 0 and 2. The removals below need that
  // duplicate to show that position, not text, picks the message.
  for (const char* words : {" one ", "two  words", "one"})
    ASSERT_TRUE(queue_session_words(*rig.context, "s1", words, true));
  (void)enqueue_session_words(*rig.context, "s1", "Orchestrator \u00b7 Shop", "from above");
  auto view = build_turn_view(*rig.context, "s1");
  ASSERT_TRUE(view);
  // The fourth message went in through enqueue_session_words directly, so it is held like the
  // others but was not added to the person's sayings.
  EXPECT_EQ(texts(view->held), (std::vector<std::string>{"one", "two  words", "one", "from above"}));
  EXPECT_EQ(view->held[3].from, "Orchestrator: Shop");
  EXPECT_FALSE(view->waiting_in_box) << "a session without a terminal has nothing in its box";

  // Four messages occupy positions 0 to 3, so 4 is the first position out of range.
  EXPECT_EQ(unqueue_session_words(*rig.context, "s1", 4).error(), "That was already delivered.");
  // Taking out the other sender's words leaves the person's sayings; the person's "one" is
  // forgotten once, as the newest of the two.
  ASSERT_TRUE(unqueue_session_words(*rig.context, "s1", 3));
  EXPECT_EQ(person_said(rig.tables().person_said, "s1").size(), 3u);
  // Position 1 is "two  words"; taking it out moves the second "one" from position 2 to 1, which
  // is why the next removal uses 1 again.
  view = unqueue_session_words(*rig.context, "s1", 1);
  ASSERT_TRUE(view);
  EXPECT_EQ(texts(view->held), (std::vector<std::string>{"one", "one"}));
  view = unqueue_session_words(*rig.context, "s1", 1);
  std::vector<std::string> said;
  for (const auto& p : person_said(rig.tables().person_said, "s1")) said.push_back(p.words);
  // The sayings shrink in step with the queue: "one", "two  words", "one", then "one", "one", then
  // a single "one".
  EXPECT_EQ(said, (std::vector<std::string>{"one"}));

  // Words given back are taken once.
  rig.tables().turns.lock_anyway()->operator[]("s1").given_back = {QueuedWords{"the person", "lost", 1}};
  // The first take empties the list but leaves the record, so the second call finds an empty list,
  // while "nobody" has no record at all. Both must come out empty.
  EXPECT_EQ(texts(take_given_back(*rig.context, "s1")), (std::vector<std::string>{"lost"}));
  EXPECT_TRUE(take_given_back(*rig.context, "s1").empty());
  EXPECT_TRUE(take_given_back(*rig.context, "nobody").empty());
  mark_session_ended(rig.registry(), "s1", 0);
}

TEST(MessageQueue, StopAndSendWritesOneEscapeThenQueues) {
  ContinuityRig rig;
  const Session s = queued_helper("s1", rig.dir.path().string());
  auto run = rig.run_scripted_claude(s, "keys 5\n");
  // A Unix terminal still in line mode would hold a lone Escape back until a line ends, so the
  // script must be reading raw keys before the stop is sent.
  ASSERT_TRUE(test::wait_for_raw_keys(rig.terminals(), "s1"));
  // The words are not marked as typed, so they are queued without joining the person's sayings.
  auto view = stop_turn_and_send(*rig.context, "s1", " now this ", false);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(texts(view->held), (std::vector<std::string>{"now this"}));
  // Comparing the whole key record shows that the Escape arrived and that the queued words were
  // not written along with it.
  EXPECT_TRUE(eventually([&] { return run.keys() == "\x1b"; })) << run.keys();

  // The sentence comes from the terminal write, not the registry lookup, which would have said
  // "there is no session gone".
  EXPECT_EQ(stop_turn_and_send(*rig.context, "gone", "x", false).error(), "session gone has ended");
  // The failed write returned before the enqueue, so no words wait for a session that cannot take
  // them.
  EXPECT_TRUE(pending_session_words(*rig.context, "gone").empty());
}

// The queued words wait while the agent works, and are typed in exactly once when its turn ends.
TEST(HeldMessages, QueuedWordsAreTypedOnceWhenTheTurnEnds) {
  ContinuityRig rig;
  const Session s = queued_helper("s1", rig.dir.path().string());
  auto run = rig.run_scripted_claude(s, k_busy_then_waiting);
  // The round below proves something only if the screen already shows the agent working, so wait
  // for that first.
  ASSERT_TRUE(eventually([&] { return !build_turn_view(*rig.context, "s1")->between_steps; }));
  ASSERT_TRUE(queue_session_words(*rig.context, "s1", "after your turn", true));
  held_message_round(*rig.continuity_reach());
  EXPECT_TRUE(run.inputs().empty()) << "typed into a turn that was still running";
  EXPECT_EQ(texts(build_turn_view(*rig.context, "s1")->held), (std::vector<std::string>{"after your turn"}));

  // The script stays busy for 1.5 seconds, so rounds are repeated until one finds the box free and
  // types.
  ASSERT_TRUE(eventually([&] {
    held_message_round(*rig.continuity_reach());
    return !run.inputs().empty();
  }));
  // The script draws a second box and reads again, so a repeated delivery would appear as a second
  // input during these extra rounds.
  for (int i = 0; i < 10; ++i) held_message_round(*rig.continuity_reach());
  EXPECT_EQ(run.inputs(), (std::vector<std::string>{"[from the person] after your turn"}));
  const auto view = build_turn_view(*rig.context, "s1");
  // Once delivered, the message must have left both lists; remaining in either would show it as
  // still on its way.
  EXPECT_TRUE(view->held.empty());
  EXPECT_TRUE(view->going_in.empty());
}

// Words wait until the agent has been seen waiting at two looks in a row, and go in as one message:
// each later one on a line of its own, named by its sender when that is someone else.
TEST(HeldMessages, KeptWordsGoInAsOneMessageOnceTheAgentIsSeenWaitingTwice) {
  ContinuityRig rig;
  const Session s = queued_helper("s1", rig.dir.path().string());
  auto run = rig.run_scripted_claude(s, "box\nread\nbox\nread\nsleep 30\n");
  // The agent is already waiting before anything is queued, so a delay after this point comes from
  // the two-look rule and not from a busy screen.
  ASSERT_TRUE(eventually([&] { return build_turn_view(*rig.context, "s1")->between_steps; }));
  ASSERT_TRUE(queue_session_words(*rig.context, "s1", "first", true));
  ASSERT_TRUE(queue_session_words(*rig.context, "s1", "second", true));
  (void)enqueue_session_words(*rig.context, "s1", "Orchestrator \u00b7 Shop", "third");

  // This is the first look: the box is free, yet all three messages must stay queued.
  held_message_round(*rig.continuity_reach());
  EXPECT_EQ(texts(build_turn_view(*rig.context, "s1")->held), (std::vector<std::string>{"first", "second", "third"}))
      << "typed in at the first look";
  held_message_round(*rig.continuity_reach());
  // The second look empties the queue at once, but the script reads its input in its own time, so
  // the next check has to poll.
  EXPECT_TRUE(build_turn_view(*rig.context, "s1")->held.empty());
  ASSERT_TRUE(eventually([&] { return !run.inputs().empty(); }));
  // The fake's box has no paste mode, so the line breaks arrive as spaces.
  EXPECT_EQ(run.inputs(), (std::vector<std::string>{"[from the person] first second [from Orchestrator: Shop] third"}));
}

// Words for a session the session list no longer has are dropped; those of a known one stay.
TEST(HeldMessages, WordsForASessionNoLongerListedAreDropped) {
  ContinuityRig rig;
  rig.registry().lock_anyway()->push_back(queued_helper("s1", rig.dir.path().string()));
  rig.registry().lock_anyway()->push_back(queued_helper("s2", rig.dir.path().string()));
  ASSERT_TRUE(queue_session_words(*rig.context, "s1", "first", false));
  ASSERT_TRUE(queue_session_words(*rig.context, "s2", "second", false));
  // The temporary lock lasts until the end of this statement, so the erase runs under it and the
  // round below can lock the registry again.
  std::erase_if(**rig.registry().lock(), [](const Session& s) { return s.id == "s1"; });
  held_message_round(*rig.continuity_reach());
  // Copies the whole table while the temporary lock is held, so the assertions below run without
  // it.
  const auto waiting = **rig.context->waiting_words.lock();
  // The whole entry must go, not just its words; s2, which is still listed, shows that the
  // clean-up is made session by session.
  EXPECT_FALSE(waiting.contains("s1"));
  EXPECT_EQ(texts(waiting.at("s2")), std::vector<std::string>{"second"});
  rig.registry().lock_anyway()->clear();
}

// Words kept for a session whose box holds words the IDE did not type raise the one "unsent" card;
// once the box is clear the card is answered and the words go in.
TEST(HeldMessages, WordsBehindAForeignBoxRaiseTheUnsentCardWhichIsAnsweredOnceTheBoxIsClear) {
  // The box is drawn from a file with text already in it, so the words on screen are ones that
  // delivery did not type.
  ContinuityRig rig;
  rig.inbox = load_inbox(rig.dir / "data" / "inbox.jsonl");
  const std::string rule = "──────────────────────────────────────────";
  // The closing escapes move the cursor up two lines, from the hint to the text row, and to column
  // 19. The border is column 1 and " > half a thought" fills 2 to 18, so the cursor stands right
  // after the last letter, as if someone had stopped typing there.
  testing::write_file(rig.dir / "foreign.screen", "╭" + rule + "╮\r\n│ > half a thought" + std::string(26, ' ') +
                                                      "│\r\n╰" + rule + "╯\r\n  ? for shortcuts\x1b[2A\x1b[19G");
  // The script waits for this file, so the test decides when the foreign words disappear.
  const auto cleared = rig.dir / "cleared";
  const Session s = queued_helper("s1", rig.dir.path().string());
  auto run = rig.run_scripted_claude(s, "draw " + (rig.dir / "foreign.screen").string() + "\nwait " + cleared.string() +
                                            "\nsay \\033[2J\\033[H\nbox\nread\nsleep 30\n");
  // The drawn box must be readable before words are queued; otherwise a round could run before
  // there is anything to block it.
  ASSERT_TRUE(eventually([&] { return session_input_box(*rig.context, "s1").has_value(); }));
  ASSERT_TRUE(queue_session_words(*rig.context, "s1", "when you can", true));
  // Reads the inbox afresh on each call and drops other kinds of card, so the counts below concern
  // this kind alone.
  const auto unsent = [&] {
    std::vector<Stored> cards = inbox_items_sorted(*rig.inbox);
    std::erase_if(cards, [](const Stored& c) { return c.kind != "unsent"; });
    return cards;
  };
  ASSERT_TRUE(eventually([&] {
    held_message_round(*rig.continuity_reach());
    return !unsent().empty();
  }));
  // The polling may have run several rounds, and they must still have raised one card between
  // them.
  ASSERT_EQ(unsent().size(), 1u);
  EXPECT_EQ(unsent()[0].question,
            "Claude Code \u00b7 web has words in its box that haven't been sent, so a message "
            "for it is waiting.");
  EXPECT_FALSE(unsent()[0].answer);
  EXPECT_TRUE(run.inputs().empty()) << "typed onto the words in its box";

  // Creating the file lets the script clear the screen, draw an empty box and read from it.
  testing::write_file(cleared, "");
  ASSERT_TRUE(eventually([&] {
    held_message_round(*rig.continuity_reach());
    return !run.inputs().empty();
  }));
  EXPECT_EQ(run.inputs(), (std::vector<std::string>{"[from the person] when you can"}));
  // Still one card: the existing one received the answer, rather than a second being added.
  ASSERT_EQ(unsent().size(), 1u);
  EXPECT_EQ(unsent()[0].answer, "Its box is clear now; what was held for it went in.");
}

// Words wait while the person types to the session themselves, and go in on the first look after.
TEST(HeldMessages, WordsWaitWhileThePersonTypesToTheSession) {
  ContinuityRig rig;
  const Session s = queued_helper("s1", rig.dir.path().string());
  auto run = rig.run_scripted_claude(s, "box\nread\nbox\nread\nsleep 30\n");
  ASSERT_TRUE(eventually([&] { return build_turn_view(*rig.context, "s1")->between_steps; }));
  ASSERT_TRUE(queue_session_words(*rig.context, "s1", "when you can", true));
  // Sets the time of the person's last typing directly, so the test needs neither real keystrokes
  // nor a real wait.
  const auto typed_at = [&](std::uint64_t at) { (**rig.context->session_tables->typing.lock())["s1"] = at; };

  typed_at(now_secs());
  // Two looks are enough for a waiting agent, so five rounds without input show that the recent
  // typing is what holds the words back.
  for (int i = 0; i < 5; ++i) held_message_round(*rig.continuity_reach());
  EXPECT_TRUE(run.inputs().empty()) << "typed in while the person was typing";
  EXPECT_EQ(texts(build_turn_view(*rig.context, "s1")->held), (std::vector<std::string>{"when you can"}));

  // Moving the typing time six seconds into the past is enough for the rounds to treat the person
  // as finished.
  typed_at(now_secs() - 6);
  ASSERT_TRUE(eventually([&] {
    held_message_round(*rig.continuity_reach());
    return !run.inputs().empty();
  }));
  EXPECT_EQ(run.inputs(), (std::vector<std::string>{"[from the person] when you can"}));
}

// A session list that cannot be read skips the sessions for this round; nobody's words are lost.
TEST(HeldMessages, AnUnreadableSessionListKeepsEverySessionsWords) {
  ContinuityRig rig;
  rig.registry().lock_anyway()->push_back(queued_helper("s1", rig.dir.path().string()));
  rig.registry().lock_anyway()->push_back(queued_helper("s2", rig.dir.path().string()));
  ASSERT_TRUE(queue_session_words(*rig.context, "s1", "first", false));
  ASSERT_TRUE(queue_session_words(*rig.context, "s2", "second", false));
  // The exception unwinds past the held lock, and that poisons the registry for later callers of
  // lock().
  try {
    auto held = rig.registry().lock();
    throw std::runtime_error("a holder dies");
  } catch (const std::runtime_error&) {
  }
  // Without this check, a registry that still read normally could let the test pass without
  // covering the unreadable case.
  ASSERT_TRUE(rig.registry().poisoned());
  for (int i = 0; i < 3; ++i) held_message_round(*rig.continuity_reach());
  // The words have a lock of their own, so they can be read although the registry is poisoned. An
  // unreadable list must not be taken for an empty one, which would drop both sessions' words.
  const auto waiting = **rig.context->waiting_words.lock();
  EXPECT_EQ(texts(waiting.at("s1")), std::vector<std::string>{"first"});
  EXPECT_EQ(texts(waiting.at("s2")), std::vector<std::string>{"second"});
  // An ordinary lock would be refused now, so the clean-up goes past the poison.
  rig.registry().lock_anyway()->clear();
}

// Works on a plain map without a rig: words that come back go ahead of newer ones and keep their
// own order.
TEST(HeldMessages, WordsThatDidNotGoInWaitAheadOfThoseQueuedMeanwhile) {
  std::map<std::string, std::vector<QueuedWords>> queues{{"s1", {{"the IDE", "queued meanwhile", 5}}}};
  wait_again_first(queues, "s1", {{"the person", "first", 1}, {"the IDE", "second", 2}}, 9);
  wait_again_first(queues, "s2", {}, 9);
  EXPECT_EQ(texts(queues["s1"]), (std::vector<std::string>{"first", "second", "queued meanwhile"}));
  // The returned words take the time passed in: "first" was queued at 1 and now carries 9.
  EXPECT_EQ(queues["s1"][0].at, 9u);
  // Returning an empty list must not create an entry for s2. This is asked with contains because
  // indexing would itself add one.
  EXPECT_FALSE(queues.contains("s2"));
}

// Adds a project named Shop whose one repository is the rig's own directory. A helper built with
// repo() therefore belongs to Shop, which is how a pause on the team reaches it.
struct PauseRig : ContinuityRig {
  PauseRig() {
    context->projects = std::make_shared<ProjectsStore>(
        dir / "data" / "projects.json",
        std::vector<Project>{Project{.name = "Shop", .repositories = {Repository{.path = repo(), .name = "web"}}}});
    context->conduct = load_conduct(dir / "data" / "conduct.json");
  }
  std::string repo() const { return dir.path().string(); }
};

// Uses two contexts over one data directory: the first pauses the team, and the second has to
// learn of the pause from disk.
TEST(TeamPause, APausedTeamTypesNothingUntilResumedAcrossARestart) {
  const sfs::path conduct;
  std::shared_ptr<ConductStore> kept;
  {
    PauseRig first;
    morvik::testing::write_file(first.dir / "data" / "person.json", R"({"name":""})");
    first.agents.set_scenario("", "sleep 30\n");
    auto run = first.run_scripted_claude(queued_helper("h1", first.repo()), "box\nsleep 30\n");
    auto view = team_pause(*first.context, "Shop", true);
    ASSERT_TRUE(view) << view.error();
    ASSERT_TRUE(view->paused);
    EXPECT_EQ(view->paused->by, "the person");
    const auto paused = first.events_of_kind("paused");
    // The count is taken before the second pause, so the later check can show that repeating a
    // pause adds no event.
    ASSERT_EQ(paused.size(), 1u);
    EXPECT_EQ(paused[0]["summary"],
              "Everyone in Shop paused by the person: no new work is handed out until they resume. 1 helper is held "
              "where it is.");
    EXPECT_EQ(paused[0]["by"], "the person");
    // Pausing again changes nothing and records nothing.
    EXPECT_EQ(team_pause(*first.context, "Shop", true)->paused, view->paused);
    EXPECT_EQ(first.events_of_kind("paused").size(), 1u);
    ASSERT_TRUE(queue_session_words(*first.context, "h1", "more work", false));
    // Five rounds are more than the two looks a waiting agent needs, so the empty input is due to
    // the pause.
    for (int i = 0; i < 5; ++i) held_message_round(*first.continuity_reach());
    EXPECT_TRUE(run.inputs().empty());
    // The pause must already be on disk, because the second context below loads it from this file.
    EXPECT_NE(morvik::testing::read_file(first.dir / "data" / "conduct.json").find("\"Shop\": {"), std::string::npos);

    // The program starts again: only conduct.json remembers the pause, and still nothing is typed.
    auto second = make_sessions_context(first.dir / "data", first.dir / "wt", "2", nullptr);
    second->projects = first.context->projects;
    second->conduct = load_conduct(first.dir / "data" / "conduct.json");
    // The callback holds a weak pointer because a shared one stored inside the context would keep
    // the context alive for good.
    second->keep_alive = [weak = std::weak_ptr<SessionsContext>(second)] { return weak.lock(); };
    // The second context has its own conduct store, freshly loaded, so this pause can have come
    // from nowhere but the file.
    EXPECT_TRUE(team_pause_of(*second, "Shop"));
    Session again = queued_helper("h2", first.repo());
    second->sessions->lock_anyway()->push_back(again);
    (void)enqueue_session_words(*second, "h2", "the person", "still waiting");
    EXPECT_TRUE(helper_of_paused_team(*second, again));
    // The rig's own reach belongs to the first context, so one is assembled here for the second,
    // with new stores of its own.
    held_message_round(*make_continuity_reach(*second, {.store = std::make_shared<ContinuityStore>(),
                                                        .inbox_reach = make_inbox_reach(*second, {}),
                                                        .away = std::make_shared<AwayHold>()}));
    // The words are still queued after the round, so the pause delays them and does not drop them.
    EXPECT_EQ(pending_session_words(*second, "h2").size(), 1u);

    auto resumed = team_pause(*second, "Shop", false);
    ASSERT_TRUE(resumed);
    EXPECT_FALSE(resumed->paused);
    // Resuming has to show in each lookup: the returned view, the repository's pause and the
    // helper's own state.
    EXPECT_FALSE(team_pause_for_repository(*second, first.repo()));
    EXPECT_FALSE(helper_of_paused_team(*second, again));
    mark_session_ended(*second->sessions, "h2", 0);
  }
}

// Covers the conduct file itself: the text written for a quiet team, and what loading does with a
// file it cannot parse.
TEST(TeamPause, WakingAndAnUnreadableConductFile) {
  PauseRig rig;
  auto quiet = conduct_set_waking(*rig.context, "Shop", false);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->waking);
  // Compares the full text, so a change to key order, indentation or the final newline fails here.
  EXPECT_EQ(morvik::testing::read_file(rig.dir / "data" / "conduct.json"),
            "{\n  \"paused\": {},\n  \"quiet\": [\n    \"Shop\"\n  ]\n}\n");
  EXPECT_TRUE(conduct_set_waking(*rig.context, "Shop", true)->waking);
  // A team that nothing was recorded for reads as not paused; asking about it is no error.
  EXPECT_FALSE(conduct_view(*rig.context, "Other").paused);

  // A file that does not read is kept aside, never silently replaced, and the store says so.
  morvik::testing::write_file(rig.dir / "data" / "conduct.json", R"({"paused": {"Shop": {"at": 1, "by": "Ana"}},)");
  // The text ends after a comma with its outer brace still open, so it cannot be parsed and the
  // load has to report a problem.
  const auto store = load_conduct(rig.dir / "data" / "conduct.json");
  ASSERT_TRUE(store->problem);
  EXPECT_NE(store->problem->find("it is kept as " + (rig.dir / "data" / "conduct.json.unreadable").string()),
            std::string::npos)
      << *store->problem;
  // The kept copy must match the unreadable text byte for byte, so a person can still recover what
  // was in it.
  EXPECT_EQ(morvik::testing::read_file(rig.dir / "data" / "conduct.json.unreadable"),
            R"({"paused": {"Shop": {"at": 1, "by": "Ana"}},)");
  // The file was moved and not copied, so the second load below finds nothing at the old path and
  // starts without a problem.
  EXPECT_FALSE(sfs::exists(rig.dir / "data" / "conduct.json"));
  EXPECT_FALSE(load_conduct(rig.dir / "data" / "conduct.json")->problem) << "a missing file is no problem";
}

}  // namespace
}  // namespace morvik::ide
