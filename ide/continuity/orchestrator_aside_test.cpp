// Setting a project's orchestrator aside and bringing it back, over the sessions' context and the stores
// beside it, with real git repositories, real checkpoints, the event log and the room layout listening
// to it.

#include "ide/continuity/orchestrator_aside.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <thread>

#include "ide/continuity/catch_up_digest.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/continuity_test_support.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/landing/checkpoints.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/landing/project_checkpoints.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/rooms/room_layout.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/team_pause.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::make_repository;
using testing::sh_ok;
using testing::TempDir;
using testing::write_file;

// Each test gets its own folder with a real repository for the project "Shop" and a bare folder
// for "Notes", in which no repository is made. Project and repository names differ only in letter
// case ("Shop" and "shop"), and several tests rest on that.
class OrchestratorAside : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }

  // The order matters. The inbox and the room layout are tied to the event log and the set-aside
  // store that desk_.context holds at that moment, partly by raw pointer, so the new log has to be
  // in place first and must not be replaced afterwards.
  void SetUp() override {
    desk_.context->events = std::make_shared<EventLog>(dir_ / "data" / "events.jsonl");
    desk_.checkpoints_file = dir_ / "data" / "checkpoints.json";
    desk_.inbox = load_inbox(dir_ / "data" / "inbox.jsonl");
    attach_event_log(*desk_.inbox, desk_.context->events.get());
    attach_set_aside(*desk_.inbox, desk_.context->set_aside.get());
    layout_ = RoomLayout::load(dir_ / "data" / "layout.json");
    // The layout learns of plain mode from events alone, so it has to listen before a test records
    // its first one; otherwise frame() would miss the change.
    listen_for_plain_modes(*desk_.context->events, layout_, desk_.context->set_aside);
    repo_ = dir_ / "shop";
    make_repository(repo_);
    desk_.context->projects = std::make_shared<ProjectsStore>(
        dir_ / "data" / "projects.json",
        std::vector<Project>{
            Project{.name = "Shop", .repositories = {{.path = repo_.string(), .name = "shop"}}},
            Project{.name = "Notes", .repositories = {{.path = (dir_ / "notes").string(), .name = "notes"}}}});
    stdfs::create_directories(dir_ / "notes");
    desk_.fill_landing();
  }

  void add_session(Session s) { desk_.context->sessions->lock_anyway()->push_back(std::move(s)); }
  // An orchestrator belongs to its project by name and has no repository path. Its label differs
  // from its id, so the sentences the tests expect show that labels are used in them.
  Session orchestrator(std::string id, std::string project) {
    return Session{.id = id, .role = SessionRole::orchestrator, .project = project, .label = id + " · lead"};
  }
  // A helper carries no project name. It can be matched to a project only through its repository
  // path, which is what the hold tests vary.
  Session helper(std::string id, const stdfs::path& repo, bool live = true) {
    return Session{.id = id, .role = SessionRole::agent, .repo_path = repo.string(), .label = id, .live = live};
  }
  // Pauses and set-asides share this one set of ids, so it tells that a session is held but not by
  // which of the two.
  bool held(const std::string& id) { return desk_.context->held_back.lock_anyway()->contains(id); }

  // Keeps the order in which the log gives its events, oldest first. Tests that index the result
  // rely on it, for example the first "held" record being that of the first session added.
  std::vector<Event> events_of(std::string_view kind) {
    std::vector<Event> found;
    for (Event& e : desk_.context->events->recent())
      if (e.kind == kind) found.push_back(std::move(e));
    return found;
  }
  // Gives a null value when the room has no frame yet. Dumping and parsing again yields an
  // ordinary nlohmann::json, whose comparison does not depend on the order of keys.
  nlohmann::json frame() {
    const auto rooms = layout_->layout_of_project("Shop").rooms;
    auto it = rooms.find("frame");
    return it == rooms.end() ? nlohmann::json() : nlohmann::json::parse(it->second.dump());
  }

  test::ContinuityRig desk_;
  // Refers to the folder inside desk_, so it stays declared after desk_: members are initialised
  // in the order they are declared.
  const TempDir& dir_ = desk_.dir;
  stdfs::path repo_;
  std::shared_ptr<RoomLayout> layout_;
  // Stands still until a test moves it, so marker times and the times in sentences can be compared
  // exactly.
  ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
};

// Covers the whole set-aside at once: who is held, what is recorded, what the room shows and which
// baselines are taken. Of the nine sessions, four belong to Shop and are live (o1, h1, h2 and h3);
// the others each miss one condition.
TEST_F(OrchestratorAside, ACheckpointIsTakenTheLiveAgentsAreHeldAndTheRoomTurnsPlain) {
  // The padded name shows that the person is recorded under the trimmed name, as the "by" of
  // "plain-on" further down.
  write_file(dir_ / "data" / "person.json", R"({"name": "  Ada  "})");
  write_file(repo_ / "README.md", "mine\n");
  write_file(repo_ / "new.txt", "new\n");
  add_session(orchestrator("o1", "Shop"));
  add_session(helper("h1", repo_ / ""));  // the same folder, written with a trailing separator
  add_session(helper("h2", repo_));
  add_session(helper("gone", repo_, false));
  add_session(helper("elsewhere", dir_ / "notes"));
  add_session(helper("other-case", dir_ / "SHOP"));  // letter case counts in folder names
  // The worktree lies outside the repository's folder. h3 still counts as one of Shop's agents
  // because its repo_path names the checkout, while its cwd names the worktree that gets a
  // baseline of its own.
  const stdfs::path worktree = dir_ / "wt" / "h3";
  sh_ok("git worktree add -q -b h3-work '" + worktree.string() + "'", repo_);
  write_file(worktree / "theirs.txt", "theirs\n");
  Session in_worktree = helper("h3", repo_);
  in_worktree.worktree = true;
  in_worktree.cwd = worktree.string();
  add_session(in_worktree);
  add_session(orchestrator("o2", "Notes"));
  // h2 therefore ends up held like the others but gets no second "held" record. That is why four
  // sessions are held below while the records and the "plain-on" payload count three.
  desk_.context->held_back.lock_anyway()->insert("h2");  // held by a pause already

  const SetAsideMarker marker = set_orchestrator_aside(*desk_.continuity_reach(), "Shop", clock_).value();

  EXPECT_EQ(marker.at, 1'700'000'000u);
  ASSERT_TRUE(marker.checkpoint);
  const auto checkpoint = find_checkpoint(desk_.checkpoints_file, "Shop", *marker.checkpoint);
  ASSERT_TRUE(checkpoint);
  EXPECT_EQ(checkpoint->label, "When the orchestrator was set aside");
  EXPECT_TRUE(checkpoint->automatic);
  EXPECT_TRUE(is_set_aside(*desk_.context->set_aside, "Shop"));
  EXPECT_EQ(shared_cache_get(*desk_.context->set_aside, "Shop"), marker);
  // The project's entry keeps the folders of its repositories; the agent's worktree is not among
  // them.
  EXPECT_EQ(desk_.context->set_aside->plain.lock_anyway()->at("Shop").folders,
            std::vector<std::string>{repo_.string()});

  for (const char* id : {"o1", "h1", "h2", "h3"}) EXPECT_TRUE(held(id)) << id;
  for (const char* id : {"gone", "elsewhere", "other-case", "o2"}) EXPECT_FALSE(held(id)) << id;
  const auto held_records = events_of("held");
  // One record for each session newly held, in the order the sessions were added: o1, h1, h3. An
  // assertion rather than an expectation, because the lines below index into the list.
  ASSERT_EQ(held_records.size(), 3u);
  EXPECT_EQ(held_records[0].summary,
            "o1 · lead is held: it finishes the step it is on, then waits; nothing new is typed into it.");
  EXPECT_EQ(held_records[0].project, "Shop");
  EXPECT_EQ(held_records[1].session, "h1");
  EXPECT_EQ(held_records[1].payload, R"({"state":"held","queued":0})");

  const auto plain_on = events_of("plain-on");
  ASSERT_EQ(plain_on.size(), 1u);
  // The number in the sentence is that of the agents newly held, so h2, which was waiting already,
  // is left out of it.
  EXPECT_EQ(plain_on[0].summary,
            "The orchestrator was set aside in Shop: a plain IDE. 3 agent(s) finish their step, then wait.");
  EXPECT_EQ(plain_on[0].project, "Shop");
  EXPECT_EQ(plain_on[0].by, "Ada");
  // The event is about the project as a whole, so it names no session, unlike the "held" records.
  EXPECT_FALSE(plain_on[0].session);
  EXPECT_EQ(plain_on[0].payload, R"({"checkpoint":")" + *marker.checkpoint + R"(","held":3})");

  // The room remembers the set-aside through the event log's listener.
  EXPECT_EQ(frame(), nlohmann::json::parse(R"({"mode":"plain","marker":{"at":1700000000,"checkpoint":")" +
                                           *marker.checkpoint + R"("}})"));

  // The catch-up look took the checkout's state at the set-aside as its baseline.
  const LastLook look = desk_.context->set_aside->last_looked.lock_anyway()->at(repo_.string());
  // The command's output ends in a line break; the first 40 characters are the full SHA-1 commit
  // name without it.
  EXPECT_EQ(look.head, sh_ok("git rev-parse HEAD", repo_).substr(0, 40));
  EXPECT_EQ(look.branch, "main");
  // A file git already tracks is "modified" and an untracked one is "added". These are the
  // person's edits from before the set-aside, so with them in the baseline a later look does not
  // report them as new.
  EXPECT_EQ(look.statuses, (std::map<std::string, std::string>{{"README.md", "modified"}, {"new.txt", "added"}}));
  // The baselines are keyed by folder, so the worktree's changes stay apart from those of the
  // checkout, though both belong to one repository.
  const LastLook theirs = desk_.context->set_aside->last_looked.lock_anyway()->at(worktree.string());
  EXPECT_EQ(theirs.branch, "h3-work");
  EXPECT_EQ(theirs.statuses, (std::map<std::string, std::string>{{"theirs.txt", "added"}}));
  EXPECT_EQ(checkpoint->entries.size(), 2u);

  // Asking again answers the same marker and changes nothing.
  clock_.advance(std::chrono::minutes(5));
  // The clock has moved on by 300 seconds, so a marker made afresh would carry 1,700,000,300 and
  // differ from the first. Equal markers and an unchanged event count together show that the call
  // stopped early.
  const std::size_t before = desk_.context->events->recent().size();
  EXPECT_EQ(set_orchestrator_aside(*desk_.continuity_reach(), "Shop", clock_).value(), marker);
  EXPECT_EQ(desk_.context->events->recent().size(), before);
  EXPECT_EQ(checkpoints_of_project(desk_.checkpoints_file, "Shop").size(), 1u);
}

// A checkpoint is a help and not a condition: when none can be taken, the project still turns
// plain, and the marker, the event and the room all carry an empty checkpoint.
TEST_F(OrchestratorAside, WithoutACheckpointTheSetAsideGoesOnAndSaysWhy) {
  // A name of blanks only counts as no name, so "plain-on" has no "by" at all instead of an empty
  // one.
  write_file(dir_ / "data" / "person.json", R"({"name": "   "})");
  add_session(helper("h1", repo_));
  // The only agent is held beforehand, so nobody is newly held: the payload says 0 and the
  // sentence about agents finishing their step is left out.
  desk_.context->held_back.lock_anyway()->insert("h1");
  // Leaving the block by an exception while the guard is alive poisons the lock that checkpoints
  // are taken under. From then on taking one fails, which is the case this test needs.
  try {
    auto guard = desk_.landing->checkpoints->taking.lock();
    throw std::runtime_error("poison");
  } catch (const std::runtime_error&) {
  }

  const SetAsideMarker marker = set_orchestrator_aside(*desk_.continuity_reach(), "Shop", clock_).value();
  EXPECT_EQ(marker, (SetAsideMarker{1'700'000'000, std::nullopt}));
  EXPECT_TRUE(is_set_aside(*desk_.context->set_aside, "Shop"));
  EXPECT_TRUE(events_of("held").empty());
  const auto plain_on = events_of("plain-on");
  ASSERT_EQ(plain_on.size(), 1u);
  EXPECT_EQ(plain_on[0].summary,
            "The orchestrator was set aside in Shop: a plain IDE. No checkpoint could be taken (checkpoints are "
            "unavailable); the journal still records what happens.");
  EXPECT_FALSE(plain_on[0].by);
  EXPECT_EQ(plain_on[0].payload, R"({"checkpoint":null,"held":0})");
  EXPECT_EQ(frame(), nlohmann::json::parse(R"({"mode":"plain","marker":{"at":1700000000,"checkpoint":null}})"));
}

// Project names are matched exactly, so "shop" does not find "Shop". The session claims the
// project "shop" itself, so a hold made before the look-up, or by the session's own word alone,
// would show up here.
TEST_F(OrchestratorAside, AnUnknownProjectIsRefusedAndNothingIsWritten) {
  add_session(orchestrator("o1", "shop"));
  EXPECT_EQ(set_orchestrator_aside(*desk_.continuity_reach(), "shop", clock_).error(),
            "There is no project called \"shop\".");
  EXPECT_FALSE(is_set_aside(*desk_.context->set_aside, "shop"));
  EXPECT_FALSE(held("o1"));
  EXPECT_TRUE(desk_.context->events->recent().empty());
  // Not even an empty checkpoints file may appear, so the name has to be checked before the
  // checkpoint is begun.
  EXPECT_FALSE(stdfs::exists(desk_.checkpoints_file));
}

// Two calls for one project at the same time: the second waits for the first and finds the project
// set aside, so there is one checkpoint, one hold of each agent and one "plain-on".
TEST_F(OrchestratorAside, SettingOneProjectAsideTwiceAtOnceIsDoneOnce) {
  add_session(orchestrator("o1", "Shop"));
  add_session(helper("h1", repo_));
  write_file(repo_ / "README.md", "mine\n");
  // Each thread writes only its own element, so the array needs no lock.
  std::array<std::optional<SetAsideMarker>, 4> markers;
  {
    // The threads are joined when this vector is destroyed at the end of the block. The markers
    // may be read only after that.
    std::vector<std::jthread> callers;
    for (auto& marker : markers)
      callers.emplace_back([&] { marker = set_orchestrator_aside(*desk_.continuity_reach(), "Shop", clock_).value(); });
  }
  // The clock stands still, so the times would agree even if the work were done twice; the
  // checkpoint's id is what tells one set-aside from several.
  for (const auto& marker : markers) EXPECT_EQ(marker->checkpoint, markers[0]->checkpoint);
  EXPECT_EQ(events_of("plain-on").size(), 1u);
  EXPECT_EQ(events_of("held").size(), 2u);
  EXPECT_EQ(read_checkpoints(desk_.checkpoints_file).size(), 1u);
}

// 23:50 UTC on 14 November 2023.
constexpr std::uint64_t k_ten_to_midnight = 1'699'920'000 + 23 * 3600 + 50 * 60;

// Starts ten minutes before midnight, so that a stay of half an hour crosses into the next day.
// All three sessions are live at the start, which makes three holds and later three "released"
// records.
class ComingBack : public OrchestratorAside {
 protected:
  // The base class has to run first: it creates the repository and the stores that the sessions
  // added here need.
  void SetUp() override {
    OrchestratorAside::SetUp();
    // 1,699,920,000 is a midnight in UTC; 82,800 seconds for 23 hours and 3,000 for 50 minutes
    // make 1,700,005,800.
    clock_.set_wall(std::chrono::system_clock::time_point(std::chrono::seconds(k_ten_to_midnight)));
    add_session(orchestrator("o1", "Shop"));
    add_session(helper("h1", repo_));
    add_session(helper("gone", repo_));
  }
  // Stamps the event with a number of seconds after the set-aside, whatever the clock says, so a
  // record at 120 reads as 23:52 UTC.
  void record_at(std::uint64_t after, Event event) {
    event.at = k_ten_to_midnight + after;
    desk_.context->events->record(event);
  }
  // Without a session the change counts as the person's own, with one as that agent's. Only the
  // repository is set here, not the project, so the account has to find the project through its
  // folder.
  Event files_changed(std::optional<std::string> session, std::string payload) {
    Event e{.kind = "files-changed", .repository = repo_.string(), .summary = "files", .payload = std::move(payload)};
    if (session) e = event_with_session(std::move(e), *session, *session);
    return e;
  }
  // Returns nothing because the ASSERT macros leave the function with a bare return. A failure
  // ends only this helper, not the test that called it.
  void add_card(std::string id, std::string about, bool for_return, std::optional<std::string> answer = {}) {
    ASSERT_TRUE(push_inbox_card(*desk_.inbox, Stored{.id = id,
                                                     .kind = "question",
                                                     .from_session = "h1",
                                                     .from_label = "h1",
                                                     .about = about,
                                                     .question = "Which colour for " + id + "?",
                                                     .for_return = for_return,
                                                     .answer = answer}));
  }
  // What happened in Shop while it was set aside: the person's edits, two file records about one
  // place, an unreadable record, a commit, a failed check, a helper that finished its step, another
  // that ended, a record of another project and cards for the person's return.
  void happen() {
    // These edits are really on disk, while the records below name files that do not exist there.
    // A test can therefore tell whether a line came from the comparison with the checkpoint or
    // from the journal. One line of README.md is replaced and notes.txt brings two, hence +3 and
    // −1.
    write_file(repo_ / "README.md", "mine\n");
    write_file(repo_ / "notes.txt", "one\ntwo\n");
    // This payload and the next say the same kind of thing in two shapes, one with named keys and
    // one with bare arrays, and both have to be read. a.txt is in both, and the later word wins:
    // "added" and then "modified" gives "modified".
    record_at(10, files_changed({}, R"({"place":"checkout","files":[{"path":"a.txt","status":"added"}]})"));
    record_at(20, files_changed({}, R"(["checkout",[["a.txt","modified"],["b.txt","deleted"]]])"));
    // The key "place" appears twice, so the payload is not accepted and adds nothing to the
    // touched files. The event itself stays in the journal.
    record_at(25, files_changed({}, R"({"place":"checkout","place":"worktree","files":[]})"));
    record_at(30, files_changed("h1", R"({"place":"worktree","files":[{"path":"c.txt","status":"added"}],"more":1})"));
    Event commits{
        .kind = "commits",
        .repository = repo_.string(),
        .summary = "commits",
        .payload = R"({"branch":"main","from":null,"to":"abc1234","commits":[{"hash":"abc1234","subject":"Fix it"}]})"};
    record_at(40, event_with_session(commits, "h1", "h1"));
    record_at(120, Event{.kind = "checks",
                         .repository = repo_.string(),
                         .summary = "checks",
                         .payload = R"({"script":"npm test","passed":false})"});
    // This is what lets the account say that h1 finished its step. o1 gets no such record, so of
    // it the account says that nothing was seen.
    record_at(130, Event{.kind = "agent-waiting",
                         .repository = repo_.string(),
                         .session = "h1",
                         .label = "h1",
                         .summary = "waiting"});
    record_at(140, Event{.kind = "agent-waiting",
                         .repository = repo_.string(),
                         .session = "gone",
                         .label = "gone",
                         .summary = "waiting"});
    // Belongs to Notes by its project name; neither the event nor z.txt may turn up in Shop's
    // account.
    record_at(150, Event{.kind = "files-changed",
                         .project = "Notes",
                         .summary = "elsewhere",
                         .payload = R"({"place":"checkout","files":[{"path":"z.txt","status":"added"}]})"});
    // "gone" has a waiting record as well, but its end outweighs that, and the account says only
    // that it has ended.
    mark_session_ended(*desk_.context->sessions, "gone", 0);
    // One message kept for h1, which the account counts in h1's line.
    desk_.context->waiting_words.lock_anyway()->insert(
        {"h1", {QueuedWords{"the person", "hold on", k_ten_to_midnight}}});
    // Of the five cards only q1 and q2 are to be told: q3 is not kept for the return, q4 has its
    // answer and q5 is about another project.
    add_card("q1", "Shop", true);
    add_card("q2", "shop", true);   // about the repository by its name
    add_card("q3", "Shop", false);  // not kept for the person's return
    add_card("q4", "Shop", true, "Blue");
    add_card("q5", "Notes", true);
    // Moves the clock 1,800 seconds on, from 23:50 to 00:20 UTC, which becomes the end of the
    // account's span.
    clock_.advance(std::chrono::minutes(30));
  }
};

// Checks the account's parts first and then the sentences made from them, so a failure shows
// whether the gathering or the wording has changed.
TEST_F(ComingBack, TheAccountReadsTheJournalTheCheckpointTheAgentsAndTheWaitingCards) {
  const SetAsideMarker marker = set_orchestrator_aside(*desk_.continuity_reach(), "Shop", clock_).value();
  happen();
  const CatchUpAccount account = what_changed_while_set_aside(*desk_.continuity_reach(), "Shop", clock_).value();

  EXPECT_EQ(account.marker, marker);
  EXPECT_TRUE(account.aside);
  EXPECT_EQ(account.until, k_ten_to_midnight + 1800);
  // Built from the journal alone: one entry for each pair of who and place, with the files of
  // several records merged.
  EXPECT_EQ(account.touched, (std::vector<TouchedEntry>{
                                 {"you", "shop", "checkout", {{"a.txt", "modified"}, {"b.txt", "deleted"}}},
                                 {"h1", "shop", "worktree", {{"c.txt", "added"}}},
                             }));
  ASSERT_EQ(account.commits.size(), 1u);
  EXPECT_EQ(account.commits[0].who, "h1");
  EXPECT_EQ(account.commits[0].commits.to, "abc1234");
  ASSERT_EQ(account.checks.size(), 1u);
  EXPECT_EQ(account.checks[0].at, k_ten_to_midnight + 120);
  EXPECT_FALSE(account.checks[0].checks.outcome);
  for (const Event& e : account.journal) EXPECT_NE(e.summary, "elsewhere");
  // Four, because the records at 10, 20, 25 and 30 seconds all stay in the journal, including the
  // one whose payload could not be read.
  EXPECT_EQ(std::ranges::count(account.journal, std::string("files-changed"), &Event::kind), 4);

  const std::vector<std::string> lines = what_changed_lines(account, sessions_snapshot(*desk_.context->sessions));
  // With a checkpoint at hand, the comparison tells the person's edits (README.md and notes.txt),
  // and the journal's a.txt and b.txt are left out of the sentences. They must not be told twice
  // from two sources.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "The orchestrator was set aside in Shop from 23:50 UTC to 00:20 UTC (30 min), and still is.",
                       "In your checkout of shop, against the checkpoint: README.md (modified), notes.txt (added) "
                       "(+3 \u22121).",
                       "Commits in shop on main: abc1234 Fix it.",
                       "shop's checks (npm test) failed at 23:52 UTC.",
                       "o1 · lead is held, nothing seen of it since.",
                       "h1 finished its step and is waiting; 1 message(s) kept for it.",
                       "gone has ended.",
                       "Waiting for you (2): h1 asks: Which colour for q1? \u00b7 h1 asks: Which colour for q2?",
                   }));
}

TEST_F(ComingBack, WithoutACheckpointTheJournalAloneTellsWhatChanged) {
  try {
    auto guard = desk_.landing->checkpoints->taking.lock();
    throw std::runtime_error("poison");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(set_orchestrator_aside(*desk_.continuity_reach(), "Shop", clock_));
  happen();
  const CatchUpAccount account = what_changed_while_set_aside(*desk_.continuity_reach(), "Shop", clock_).value();
  // There is no checkpoint to compare the folders with, so the sentences fall back on the touched
  // files. a.txt and b.txt are named now, while the edits on disk that the journal does not
  // mention are not.
  EXPECT_TRUE(account.places.empty());
  const auto lines = what_changed_lines(account, {});
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "You changed in shop (checkout): a.txt, b.txt.");
  EXPECT_EQ(lines[2], "h1 changed in shop (worktree): c.txt.");
  EXPECT_EQ(lines.back(),
            "No checkpoint was taken when the orchestrator was set aside, so only the journal can say what changed.");
}

// Follows one set-aside through the three purposes in turn. The order matters: "what" has to leave
// the agents held, so that "continue" has something to release.
TEST_F(ComingBack, EachPurposeAnswersItsMessageRecordsTheDecisionAndReleasesAsItSays) {
  ASSERT_TRUE(set_orchestrator_aside(*desk_.continuity_reach(), "Shop", clock_));
  EXPECT_EQ(coming_back(*desk_.continuity_reach(), "Shop", "later", "", clock_).error(),
            "There is no way of coming back called later.");
  EXPECT_TRUE(events_of("came-back").empty());

  // A note of blanks counts as none, which the message says in words. The clock has not moved
  // since the set-aside, hence the span from 23:50 to 23:50 with 0 minutes.
  const std::string what = coming_back(*desk_.continuity_reach(), "Shop", "what", "  ", clock_).value();
  EXPECT_TRUE(
      what.starts_with("The person set you aside to work in a plain IDE and is back. Tell them, in a few "
                       "plain sentences, what happened while they were away. Do not act yet; wait for them "
                       "to ask you to continue.\nThe person left no note. Do not guess why they made their "
                       "changes; if it matters, ask them.\nWhat the IDE recorded (its journal and a "
                       "comparison with the checkpoint taken when you were set aside \u2014 not anyone's "
                       "recollection):\n- The orchestrator was set aside in Shop from 23:50 UTC to 23:50 UTC "
                       "(0 min), and still is.\n"))
      << what;
  EXPECT_TRUE(held("o1") && held("h1"));

  const std::string go_on =
      coming_back(*desk_.continuity_reach(), "Shop", "continue", "  I renamed the API.\n", clock_).value();
  EXPECT_TRUE(go_on.starts_with("The person set you aside to work in a plain IDE and is back. Before you act"));
  EXPECT_NE(go_on.find("\nThe person's note: \"I renamed the API.\"\nWhat the IDE recorded"), std::string::npos);
  EXPECT_FALSE(held("o1") || held("h1"));
  // One record each for o1, h1 and "gone", which is still live in this test because happen() is
  // not called.
  EXPECT_EQ(events_of("released").size(), 3u);
  EXPECT_TRUE(is_set_aside(*desk_.context->set_aside, "Shop"));  // coming back does not end the set-aside

  // "continue" has already let h1 go, so it is held again to give "carry-on" something to release.
  hold_helper(*desk_.context, "h1");
  EXPECT_EQ(coming_back(*desk_.continuity_reach(), "Shop", "carry-on", "", clock_).value(), "");
  EXPECT_FALSE(held("h1"));

  const auto came_back = events_of("came-back");
  // The refused purpose "later" left no record, so there are exactly three. The note is kept
  // trimmed in the payload, and its key is absent where there was none.
  ASSERT_EQ(came_back.size(), 3u);
  EXPECT_EQ(came_back[0].summary, "You asked the orchestrator what happened while you were away.");
  EXPECT_EQ(came_back[0].payload, R"({"purpose":"what"})");
  EXPECT_EQ(came_back[0].project, "Shop");
  EXPECT_EQ(came_back[1].summary, "You asked the orchestrator to continue from what happened while you were away.");
  EXPECT_EQ(came_back[1].payload, R"({"purpose":"continue","note":"I renamed the API."})");
  EXPECT_EQ(came_back[2].summary, "You let the held agents carry on.");
  EXPECT_EQ(came_back[2].payload, R"({"purpose":"carry-on"})");

  EXPECT_EQ(coming_back(*desk_.continuity_reach(), "Nowhere", "what", "", clock_).error(),
            "There is no project called \"Nowhere\".");
  EXPECT_EQ(events_of("came-back").size(), 3u);
  // Coming back to a project that was never set aside is not an error: it answers a message that
  // says so and is recorded too, which the count below includes.
  const std::string never = coming_back(*desk_.continuity_reach(), "Notes", "what", "", clock_).value();
  EXPECT_TRUE(
      never.ends_with("\n- The orchestrator has not been set aside in Notes, so there is nothing to catch up on."))
      << never;

  record_came_back(*desk_.continuity_reach(), "Shop", "continue", clock_);
  record_came_back(*desk_.continuity_reach(), "Shop", "carry-on", clock_);
  const auto recorded = events_of("came-back");
  // Three decisions for Shop, one for Notes and the two recorded directly make six, so the last
  // two stand at indexes 4 and 5.
  ASSERT_EQ(recorded.size(), 6u);
  EXPECT_EQ(recorded[4].summary, "The orchestrator continues from what happened while you were away, on your word.");
  EXPECT_EQ(recorded[4].payload, R"({"purpose":"continue"})");
  EXPECT_EQ(recorded[5].summary, "The held agents carry on, on your word.");
}

TEST_F(ComingBack, BringingBackEndsTheSetAsideKeepsItsMarkerAndLetsTheHeldAgentsGo) {
  EXPECT_EQ(person_came_back(*desk_.continuity_reach(), "Shop", clock_).error(),
            "The orchestrator is not set aside in Shop.");
  // The refusal leaves no trace. The fixture records nothing itself, so the log can be expected to
  // be completely empty.
  EXPECT_TRUE(desk_.context->events->recent().empty());

  const SetAsideMarker marker = set_orchestrator_aside(*desk_.continuity_reach(), "Shop", clock_).value();
  // Three minutes pass so that the time of the set-aside and that of the return differ; the
  // "plain-off" payload has to carry the first of them.
  clock_.advance(std::chrono::minutes(3));
  const CatchUpAccount account = person_came_back(*desk_.continuity_reach(), "Shop", clock_).value();

  EXPECT_FALSE(account.aside);
  EXPECT_EQ(account.marker, marker);
  EXPECT_FALSE(is_set_aside(*desk_.context->set_aside, "Shop"));
  // The marker outlives the set-aside and is still found once the project is no longer plain. To
  // ask whether a project is aside now, use is_set_aside and not the presence of a marker.
  EXPECT_EQ(shared_cache_get(*desk_.context->set_aside, "Shop"), marker);
  EXPECT_EQ(desk_.context->set_aside->markers.lock_anyway()->at("Shop"), marker);
  const auto plain_off = events_of("plain-off");
  ASSERT_EQ(plain_off.size(), 1u);
  EXPECT_EQ(plain_off[0].summary, "The orchestrator was brought back in Shop.");
  EXPECT_EQ(plain_off[0].payload,
            R"({"at":)" + std::to_string(k_ten_to_midnight) + R"(,"checkpoint":")" + *marker.checkpoint + R"("})");
  EXPECT_EQ(frame()["mode"], "orchestrated");
  EXPECT_EQ(frame()["marker"]["checkpoint"], *marker.checkpoint);
  EXPECT_FALSE(held("o1") || held("h1"));
  EXPECT_EQ(events_of("released").size(), 3u);

  // The kept marker does not count as a set-aside, so a second return is refused and records no
  // second "plain-off".
  EXPECT_EQ(person_came_back(*desk_.continuity_reach(), "Shop", clock_).error(),
            "The orchestrator is not set aside in Shop.");
  EXPECT_EQ(events_of("plain-off").size(), 1u);
}

// The project is not set aside here, so raising a card does not depend on that state.
TEST_F(ComingBack, AnOverlapBecomesOneCardAskedByTheAgentUntilItIsAnswered) {
  struct Case {
    Overlap overlap;
    std::string question;
    std::vector<CardBasis> basis;
  };
  // The first case has one file with shared lines and gets the singular wording. The second has
  // three files, of which only b.txt has shared lines, so the question adds that this is so in
  // places. Its overlap gives "o1" twice, yet the question says "o1 · lead": the label is taken
  // from the session.
  const std::vector<Case> cases = {
      {Overlap{"shop", "h1", "h1", {{"a.txt", {{1, 2}}, {{2, 1}}, true}}, {}},
       "You changed a file in shop while the orchestrator was set aside, and h1's work changes it too. Nothing of "
       "its work will replace yours. What should happen?",
       {{"file", "a.txt", "You and it changed the same lines here."}}},
      {Overlap{"shop",
               "o1",
               "o1",
               {{"a.txt", {}, {}, false}, {"b.txt", {}, {}, true}, {"c.txt", {}, {}, false}},
               {"b.txt", "c.txt"}},
       "You changed 3 files in shop while the orchestrator was set aside, and o1 · lead's work changes them too. In "
       "places you both changed the same lines. Nothing of its work will replace yours. What should happen?",
       {{"file", "a.txt", "You changed different lines in this file."},
        {"file", "b.txt", "You and it changed the same lines here."},
        {"file", "c.txt", "You changed different lines in this file."}}},
  };
  for (const Case& c : cases) {
    raise_overlap_card(*desk_.continuity_reach(), "Shop", c.overlap, clock_);
    raise_overlap_card(*desk_.continuity_reach(), "Shop", c.overlap, clock_);  // still open: no second card
  }
  // No session has this id, so neither a card nor a record may come of it; the counts below would
  // show either.
  raise_overlap_card(*desk_.continuity_reach(), "Shop",
                     Overlap{"shop", "nobody", "nobody", {{"a.txt", {}, {}, true}}, {}}, clock_);

  const auto cards = inbox_items_sorted(*desk_.inbox);
  ASSERT_EQ(cards.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The clock did not move between the cards, so each is looked up by the session that asks and
    // not by its position in the list.
    const Stored& card = *std::ranges::find(cards, cases[i].overlap.session, &Stored::from_session);
    EXPECT_EQ(card.kind, "overlap");
    EXPECT_EQ(card.question, cases[i].question);
    EXPECT_EQ(card.suggested, "Keep my edits: rework it on top of them");
    EXPECT_EQ(card.choices, (std::vector<std::string>{"Keep my edits: rework it on top of them", "Leave it for now"}));
    EXPECT_EQ(card.about, "Shop");
    EXPECT_EQ(card.basis, cases[i].basis);
    EXPECT_TRUE(card.has_detail);
    EXPECT_EQ(card.overlap, cases[i].overlap);
  }
  const auto records = events_of("overlap");
  // Five calls give two records: the repeated ones and the one for the unknown session add none.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].summary, "h1's work and your edits both change a.txt in shop.");
  EXPECT_EQ(records[0].project, "Shop");
  EXPECT_EQ(records[0].payload, R"({"state":"overlap","queued":0})");
  EXPECT_EQ(records[1].summary, "o1 · lead's work and your edits both change a.txt, b.txt, c.txt in shop.");

  // Once answered, the same overlap is put to the person again.
  const std::string first = std::ranges::find(cards, std::string("h1"), &Stored::from_session)->id;
  ASSERT_TRUE(answer_inbox_card(*desk_.inbox, desk_.context->events.get(), first, "Leave it for now", 1));
  raise_overlap_card(*desk_.continuity_reach(), "Shop", cases[0].overlap, clock_);
  // The two from before and one more: an answered card no longer stands in the way of the same
  // overlap.
  EXPECT_EQ(events_of("overlap").size(), 3u);
}

TEST(CatchUpLook, StatusEntriesGiveEachFileItsWordAndARenameBothItsNames) {
  using namespace std::string_literals;
  // The s suffix keeps the whole text with its NUL characters; as a plain C string it would end at
  // the first. Each entry is two state letters, a blank and the path, and a rename is followed by
  // its old name as an entry of its own. The lone "?" is too short to be an entry and is skipped.
  const std::string porcelain =
      " M changed.txt\0?? fresh \t\u00fc.txt\0A  staged.txt\0MD gone-here.txt\0"
      "R  renamed.txt\0old.txt\0RD odd name.txt\0was.txt\0AM both.txt\0?\0 M changed.txt\0"s;
  // A deletion in the second letter wins ("MD" gives "deleted"), while a staged new file edited
  // again stays "added" ("AM"). A rename gives the new name "modified" and the old one "deleted",
  // but "RD" makes both "deleted". Blanks, tabs and other letters in names are kept as they are.
  EXPECT_EQ(status_words(porcelain), (std::map<std::string, std::string>{{"changed.txt", "modified"},
                                                                         {"fresh \t\u00fc.txt", "added"},
                                                                         {"staged.txt", "added"},
                                                                         {"gone-here.txt", "deleted"},
                                                                         {"renamed.txt", "modified"},
                                                                         {"old.txt", "deleted"},
                                                                         {"odd name.txt", "deleted"},
                                                                         {"was.txt", "deleted"},
                                                                         {"both.txt", "added"}}));
}

// Each look compares with the one before it and then becomes the baseline for the next, so a
// change is told once even though it stays in the folder.
TEST_F(OrchestratorAside, TheReportingLookTellsThePersonsAndAnAgentsChangesOnce) {
  write_file(dir_ / "data" / "person.json", R"({"name": "Ada", "standing": ""})");
  const stdfs::path worktree = dir_ / "wt" / "h3";
  sh_ok("git worktree add -q -b h3-work '" + worktree.string() + "'", repo_);
  Session agent = helper("h3", repo_);
  agent.worktree = true;
  agent.cwd = worktree.string();
  add_session(agent);
  const Project shop = *find_project(desk_.context->projects.get(), "Shop");
  catch_up_digest(*desk_.continuity_reach(), shop, ReportChanges::yes);  // the first look only takes the baselines
  EXPECT_TRUE(events_of("files-changed").empty());

  write_file(repo_ / "my notes \u00fc.txt", "mine\n");
  write_file(worktree / "theirs.txt", "theirs\n");
  // Committing leaves the worktree with nothing in its status, so theirs.txt can be told only by
  // comparing its commits with the baseline's head. The same step has to yield both a files record
  // and a commits record.
  sh_ok("git add -A && git commit -qm 'Add their file'", worktree);
  catch_up_digest(*desk_.continuity_reach(), shop, ReportChanges::yes);
  const auto files = events_of("files-changed");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].summary, "You changed 1 file(s) in shop: my notes \u00fc.txt.");
  EXPECT_EQ(files[0].by, "Ada");
  EXPECT_EQ(files[0].repository, repo_.string());
  // The accented letter stands in an ordinary literal between two raw ones, because a raw literal
  // would keep the backslash escape as plain characters.
  EXPECT_EQ(files[0].payload, std::string(R"({"place":"checkout","files":[{"path":"my notes )") + "\u00fc" +
                                  R"(.txt","status":"added"}]})");
  EXPECT_EQ(files[1].summary, "h3 changed 1 file(s) in shop: theirs.txt.");
  EXPECT_EQ(files[1].session, "h3");
  // "by" carries the person's name on the person's own changes only; an agent's change is told by
  // its session.
  EXPECT_EQ(files[1].by, std::nullopt);
  const auto commits = events_of("commits");
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].summary, "h3 committed in shop: Add their file.");

  // Nothing changed since: nothing more is told.
  catch_up_digest(*desk_.continuity_reach(), shop, ReportChanges::yes);
  // The person's new file is still untracked and would show in git's status again; it is left out
  // because the look before already knew it.
  EXPECT_EQ(events_of("files-changed").size(), 2u);
  EXPECT_EQ(events_of("commits").size(), 1u);
}

}  // namespace
}  // namespace morvik::ide
