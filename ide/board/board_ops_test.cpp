// The board's change procedure and commands over a real data folder: the file each change leaves,
// changes that fail without trace, many threads adding at once, and evidence checked by real git.
#include "ide/board/board_ops.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <mutex>
#include <set>
#include <thread>

#include "common/json/read.hpp"
#include "ide/board/board_commands.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// The board's part files in `folder`.
std::size_t part_files(const stdfs::path& folder) {
  // Looks at the folder's direct entries only and counts by suffix, because the middle of a part
  // file's name, `board.{writer}.jsonl.part`, varies with the writer. The folder must exist, since
  // `directory_iterator` throws otherwise, so callers ask only after a first change has created
  // the data folder.
  std::size_t found = 0;
  for (const auto& entry : stdfs::directory_iterator(folder))
    if (entry.path().filename().string().ends_with(".jsonl.part")) ++found;
  return found;
}

// A fresh board, project list and git repository for one test, all under one temporary folder. The
// notifier it installs captures `this`, so the rig has to stay where it was built while the board
// can still change.
struct BoardRig {
  BoardRig() {
    testing::isolate_git();
    commit = testing::make_repository(repo);
    // The board file does not exist yet, so this gives an empty board with no problem and next
    // number 1. That is why the first item a test adds is `w1`.
    reach->board = load_board(file);
    reach->projects = std::make_shared<ProjectsStore>(
        dir / "data" / "projects.json",
        std::vector<Project>{
            Project{.name = "Shop", .repositories = {Repository{.path = repo.string(), .name = "web"}}}});
    *reach->board->notifier.lock().value() = [this](const BoardChange& change) {
      // The notifier runs on whichever thread made the change, after the board lock is released,
      // so the recorded list needs a lock of its own.
      std::lock_guard lock(mutex);
      changes.push_back(change);
    };
  }
  BoardStore& board() { return *reach->board; }
  // Returns a copy taken under the lock, so a test can index it without holding anything.
  std::vector<BoardChange> seen() {
    std::lock_guard lock(mutex);
    return changes;
  }
  // The board file as the snapshot in memory would write it.
  std::string memory_text() {
    // Built from the same serializer and the same line feed after each item that the file format
    // uses, so a test can compare it with the file byte for byte. An empty board gives an empty
    // text.
    std::string text;
    for (const BoardItem& item : board_snapshot(board())) {
      serialize_board_item(item, text);
      text += '\n';
    }
    return text;
  }
  // A failed ASSERT returns from this helper only; the test that called it records the failure but
  // runs on.
  void add_session(Session s) { ASSERT_TRUE(register_session(*reach->sessions, s)); }

  // Has to stay the first member: `repo` and `file` are initialised from it in declaration order,
  // and it is destroyed after them and after the board.
  testing::TempDir dir;
  stdfs::path repo = dir / "repo";
  stdfs::path file = dir / "data" / "board.jsonl";
  std::string commit;
  std::shared_ptr<BoardReach> reach = std::make_shared<BoardReach>();
  std::mutex mutex;
  std::vector<BoardChange> changes;
};

SeatWork release(std::string title = "Ship it") {
  return SeatWork{.seat = Seat{}, .title = std::move(title), .work = IdeReleaseWork{}};
}

// The path is passed on exactly as given, so tests can hand in trailing slashes or a folder the
// project does not list.
SeatWork repository_work(std::string repository) {
  return SeatWork{.seat = Seat{OrchestratorLevel::repository, "Shop", std::move(repository)},
                  .title = "Fix the cart",
                  .work = IdeReleaseWork{}};
}

TEST(BoardCommands, EachCommandLeavesTheFileItsBoardWrites) {
  BoardRig rig;
  rig.add_session({.id = "a1", .role = SessionRole::agent, .label = "Agent · web"});
  auto added = add_work_for_seat(*rig.reach, release("  Ship it  "));
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->id, "w1");
  // The clock is not fixed, so the expected text takes its time from the answer. A new item
  // carries the same value in `createdAt` and `changedAt`.
  const std::uint64_t t = added->created_at;
  // Compared whole, which pins the key order, the nulls written for absent values and the trimmed
  // title: "  Ship it  " is stored as "Ship it".
  EXPECT_EQ(testing::read_file(rig.file),
            R"({"id":"w1","seat":{"level":"main","project":null,"repository":null},"title":"Ship it",)"
            R"("work":{"kind":"ideRelease"},"raisedAt":{"tier":"main","project":null,"repository":null,)"
            R"("session":"","repositoryOrchestratorRuns":false},"address":{"to":"main"},"owner":null,)"
            R"("status":"Waiting","startedAt":null,"group":"next","evidence":{"commit":null,"tests":null,)"
            R"("pictures":null},"waitingOn":null,"parent":null,"createdAt":)" +
                std::to_string(t) + R"(,"changedAt":)" + std::to_string(t) + "}\n");

  ASSERT_TRUE(assign_board_item(rig.board(), "w1", *owner_from_session(*rig.reach, "a1")));
  auto moved = move_board_item(rig.board(), "w1", ItemStatus::working, WaitingOnReason{"the review"});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->group, ItemGroup::working);
  EXPECT_TRUE(moved->started_at);
  ASSERT_TRUE(board_evidence(*rig.reach, "w1", Evidence{.pictures = "shots/cart"}));
  ASSERT_TRUE(add_work_for_seat(*rig.reach, release("Second")));

  const std::string text = testing::read_file(rig.file);
  EXPECT_EQ(text, rig.memory_text());
  EXPECT_TRUE(text.ends_with("}\n"));
  // The owner is stored with the session's label and role beside its id; `level` is null because
  // an agent has none.
  EXPECT_NE(text.find(R"("owner":{"session":"a1","label":"Agent · web","role":"agent","level":null})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("waitingOn":{"reason":"the review"})"), std::string::npos);
  EXPECT_NE(text.find(R"("pictures":"shots/cart")"), std::string::npos);
  EXPECT_EQ(part_files(rig.dir / "data"), 0u);

  // Every change told the notifier once, in order, with the status before a move only.
  const auto changes = rig.seen();
  // Five changes succeeded: add, assign, move, evidence, add. This is an ASSERT because the lines
  // below index the list.
  ASSERT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes[0].change, BoardChange::Kind::added);
  EXPECT_EQ(changes[1].change, BoardChange::Kind::owner);
  EXPECT_EQ(changes[2].change, BoardChange::Kind::moved);
  EXPECT_EQ(changes[2].from, ItemStatus::waiting);
  EXPECT_EQ(changes[3].change, BoardChange::Kind::evidence);
  EXPECT_FALSE(changes[3].from);
  EXPECT_EQ(changes[4].item.id, "w2");

  // What start-up reads back is what memory held.
  auto again = load_board(rig.file);
  EXPECT_FALSE(again->problem);
  // The lock on `again` is held until the statement ends. `board_snapshot` locks the rig's store,
  // which is a different one, so the two do not wait on each other.
  EXPECT_EQ((*again->board.lock())->items, board_snapshot(rig.board()));
  // The number is not read from the file but worked out from the ids: the largest stored is `w2`,
  // so the next is 3.
  EXPECT_EQ((*again->board.lock())->next_number, 3u);
}

TEST(BoardCommands, RefusalsLeaveTheBoardAsItWas) {
  BoardRig rig;
  rig.add_session({.id = "t1", .role = SessionRole::terminal, .label = "Shell · web"});
  ASSERT_TRUE(add_work_for_seat(*rig.reach, release()));
  const std::string before = testing::read_file(rig.file);
  // The request is valid except for its kind: a decision needs an orchestrator session in its
  // seat, and this rig registers only a terminal.
  SeatWork decision = release();
  decision.work = PersonDecisionWork{"take the first"};
  SeatWork parentless = release();
  parentless.parent = Parent{Seat{}, "w9"};
  SeatWork stranger = repository_work("/elsewhere");
  struct Case {
    BoardAnswer answer;
    std::string text;
  };
  // The whole list is built before the loop starts, so every refused call has already run when the
  // first answer is checked. Two cases also pin the order of checks: Quiet is refused although the
  // id "nothing" does not exist, and a blank pick is refused before `w1` is found not to be an
  // investigation.
  for (const Case& c : std::vector<Case>{
           {add_work_for_seat(*rig.reach, release(" \t ")), "a work item says what the work is"},
           {add_work_for_seat(*rig.reach, decision), "no orchestrator sits in that seat now to take the answer back"},
           {add_work_for_seat(*rig.reach, parentless), "the item it comes from, w9, is not on any board"},
           {add_work_for_seat(*rig.reach, stranger), "/elsewhere is not a repository of the project Shop"},
           {move_board_item(rig.board(), "nothing", ItemStatus::quiet, std::nullopt),
            "an item is never Quiet: queued and not begun is Waiting (\"waiting for room\"), under \"next\""},
           {move_board_item(rig.board(), "W1", ItemStatus::working, std::nullopt), "no work item W1 is on any board"},
           {move_board_item(rig.board(), " w1", ItemStatus::working, std::nullopt), "no work item  w1 is on any board"},
           {assign_board_item(rig.board(), "w2", std::nullopt), "no work item w2 is on any board"},
           {pick_board_item(rig.board(), "w1", "  "), "a pick says which option the person chose"},
           {pick_board_item(rig.board(), "w1", "B"), "w1 is not an investigation, so there is nothing to pick"},
       }) {
    ASSERT_FALSE(c.answer) << c.text;
    EXPECT_EQ(c.answer.error(), c.text);
  }
  EXPECT_EQ(owner_from_session(*rig.reach, "t1").error(),
            "Shell · web is not an agent or an orchestrator, so it cannot be given work");
  EXPECT_EQ(owner_from_session(*rig.reach, "gone").error(), "no session gone is open");
  EXPECT_EQ(testing::read_file(rig.file), before);
  // The one change seen is the add that set the test up; no refusal reached the notifier.
  EXPECT_EQ(rig.seen().size(), 1u);
  // A refused add takes no number; the next one follows on.
  EXPECT_EQ(add_work_for_seat(*rig.reach, release())->id, "w2");
}

TEST(BoardCommands, AFailedWriteChangesNeitherMemoryNorFileNorTellsAnyone) {
  BoardRig rig;
  ASSERT_TRUE(add_work_for_seat(*rig.reach, release()));
  const auto snapshot = board_snapshot(rig.board());
  const std::string before = testing::read_file(rig.file);

  // The part file cannot be written whole: files may grow to one byte only.
  {
    // By default SIGXFSZ ends the process when a write passes the file size limit. Ignored, it
    // lets the write fail with EFBIG, the error 27 expected below.
    const auto ignored = ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit one = before;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    one.rlim_cur = 1;
    ::setrlimit(RLIMIT_FSIZE, &one);
    // The answer is kept and checked only once the limit and the signal handler are back. They
    // apply to the whole process, and a failed ASSERT in between would return with the one-byte
    // limit still in force.
    auto moved = move_board_item(rig.board(), "w1", ItemStatus::blocked, std::nullopt);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, ignored);
    ASSERT_FALSE(moved);
    // The writer's part of the name is not known here, so the sentence is checked from its two
    // ends.
    EXPECT_TRUE(moved.error().starts_with("could not write " + (rig.dir / "data" / "board.").string()))
        << moved.error();
    EXPECT_TRUE(moved.error().ends_with(".jsonl.part (File too large (os error 27))")) << moved.error();
  }

  // An add whose write fails still uses up its number.
  stdfs::rename(rig.file, rig.dir / "kept");
  // A folder now stands where the board file belongs. The part file can still be written in full,
  // and the failure comes at the rename that should put it in place, hence "could not keep".
  stdfs::create_directories(rig.file / "x");
  auto added = add_work_for_seat(*rig.reach, release("Lost"));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().substr(0, 13), "could not kee");
  EXPECT_EQ(board_snapshot(rig.board()), snapshot);
  // Still only the first add: neither the failed move nor the failed add told the notifier.
  EXPECT_EQ(rig.seen().size(), 1u);
  EXPECT_EQ(part_files(rig.dir / "data"), 0u) << "a failed write leaves no part file behind";
  stdfs::remove_all(rig.file);
  stdfs::rename(rig.dir / "kept", rig.file);
  EXPECT_EQ(testing::read_file(rig.file), before);

  // The next change replaces the board file.
  EXPECT_EQ(add_work_for_seat(*rig.reach, release())->id, "w3");
  EXPECT_EQ(testing::read_file(rig.file), rig.memory_text());
  EXPECT_EQ(part_files(rig.dir / "data"), 0u);

  // A board whose file could not be read nor set aside at start-up changes nothing.
  rig.reach->board->keep_off_file = true;
  auto kept = move_board_item(rig.board(), "w1", ItemStatus::blocked, std::nullopt);
  ASSERT_FALSE(kept);
  EXPECT_EQ(board_snapshot(rig.board())[0].status, ItemStatus::waiting);
}

TEST(BoardCommands, EightThreadsAddingGetUniqueIdsAndTheFileEqualsMemory) {
  BoardRig rig;
  constexpr int threads = 8, each = 25;
  std::vector<std::thread> workers;
  // Guards `ids` only. The adds run without it, so that they really compete for the board's own
  // lock.
  std::mutex mutex;
  std::vector<std::string> ids;
  for (int t = 0; t < threads; ++t) {
    // `t` is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    workers.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) {
        auto added = add_work_for_seat(*rig.reach, release("work " + std::to_string(t) + "." + std::to_string(i)));
        // A failure here ends only this worker. Its missing ids then show up in the counts after
        // the join.
        ASSERT_TRUE(added) << added.error();
        std::lock_guard lock(mutex);
        ids.push_back(added->id);
      }
    });
  }
  for (auto& w : workers) w.join();
  // 8 threads times 25 adds is 200. The set reaches that size only if no add failed and no id was
  // given twice.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), std::size_t(threads * each));
  const std::string text = testing::read_file(rig.file);
  EXPECT_EQ(text, rig.memory_text());
  std::size_t lines = 0;
  // Walks the text from line feed to line feed, `end` being set in the condition before it is
  // used. Each piece has to parse by itself, which would show lines mixed together by overlapping
  // writes.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
    EXPECT_TRUE(parse_board_item(std::string_view(text).substr(at, end - at))) << lines;
  }
  EXPECT_EQ(lines, std::size_t(threads * each));
  EXPECT_EQ(rig.seen().size(), std::size_t(threads * each));
}

TEST(BoardCommands, MovesInvestigationsAndPicksSetStatusAndGroupTogether) {
  BoardRig rig;
  // Gives `w1` to `w4`, one for each story below: plain moves, an investigation with a pick, a
  // finished item, and a blocked investigation.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(add_work_for_seat(*rig.reach, release()));
  // Waiting: "next" until the item has started, "working" after.
  EXPECT_EQ(move_board_item(rig.board(), "w1", ItemStatus::waiting, std::nullopt)->group, ItemGroup::next);
  // Starting counts as having started, which is what puts the later Waiting under "working". The
  // card given here is cleared by that next move, because it passes nothing to wait on.
  ASSERT_TRUE(move_board_item(rig.board(), "w1", ItemStatus::starting, WaitingOnCard{"c1"}));
  auto waiting = move_board_item(rig.board(), "w1", ItemStatus::waiting, std::nullopt);
  EXPECT_EQ(waiting->group, ItemGroup::working);
  EXPECT_FALSE(waiting->waiting_on);
  EXPECT_EQ(move_board_item(rig.board(), "w1", ItemStatus::landed, std::nullopt)->group, ItemGroup::done);

  // An investigation without a pick stays Investigating through work moves, not through others.
  auto investigating = investigate_board_item(rig.board(), "w2", "two ways", std::vector<std::string>{"a.md"});
  EXPECT_EQ(investigating->status, ItemStatus::investigating);
  EXPECT_EQ(investigating->group, ItemGroup::working);
  auto working = move_board_item(rig.board(), "w2", ItemStatus::working, std::nullopt);
  EXPECT_EQ(working->status, ItemStatus::investigating);
  // The move was answered without an error but did not begin the work: no start time is set until
  // a pick has been made.
  EXPECT_FALSE(working->started_at);
  auto picked = pick_board_item(rig.board(), "w2", "  the second  ");
  EXPECT_EQ(picked->picked, "the second");
  // The pick ends Investigating. The item has never started, so its Waiting belongs under "next".
  EXPECT_EQ(picked->status, ItemStatus::waiting);
  EXPECT_EQ(picked->group, ItemGroup::next);
  EXPECT_EQ(rig.seen().back().from, ItemStatus::investigating);
  auto after = move_board_item(rig.board(), "w2", ItemStatus::working, std::nullopt);
  EXPECT_EQ(after->status, ItemStatus::working);
  EXPECT_TRUE(after->started_at);
  // An absent list keeps the stored outputs, while the empty list given in the next call replaces
  // them with none.
  EXPECT_EQ(investigate_board_item(rig.board(), "w2", std::nullopt, std::nullopt)->outputs,
            std::vector<std::string>{"a.md"});
  EXPECT_TRUE(investigate_board_item(rig.board(), "w2", std::nullopt, std::vector<std::string>{})->outputs.empty());

  // Done items and picked ones keep their status when investigated; a Blocked pick stays Blocked.
  ASSERT_TRUE(move_board_item(rig.board(), "w3", ItemStatus::finished, std::nullopt));
  auto done = investigate_board_item(rig.board(), "w3", "late", std::nullopt);
  EXPECT_EQ(done->status, ItemStatus::finished);
  EXPECT_TRUE(done->investigation);
  ASSERT_TRUE(investigate_board_item(rig.board(), "w4", std::nullopt, std::nullopt));
  // Blocked does take effect on an investigation without a pick, unlike the move to Working tried
  // on `w2`.
  ASSERT_TRUE(move_board_item(rig.board(), "w4", ItemStatus::blocked, std::nullopt));
  EXPECT_EQ(pick_board_item(rig.board(), "w4", "A")->status, ItemStatus::blocked);
}

TEST(BoardCommands, EvidenceOfACommitIsWhatGitFindsWhereTheWorkLives) {
  BoardRig rig;
  auto item = add_work_for_seat(*rig.reach, repository_work(rig.repo.string() + "/"));
  ASSERT_TRUE(item) << item.error();
  ASSERT_TRUE(add_work_for_seat(*rig.reach, release()));
  const std::string id = item->id;

  // No value means the commit was found; otherwise the value is the sentence to show. Spaces
  // around the id are ignored.
  EXPECT_FALSE(check_item_commit(*rig.reach, *item, "  " + rig.commit + " "));
  std::string upper = rig.commit;
  // The cast to unsigned char is needed because `toupper` is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(check_item_commit(*rig.reach, *item, upper.substr(0, 7)));
  struct Case {
    std::string sha;
    std::string text;
  };
  // Six characters are too few and 65 too many, and "abcdefg" has the right length but "g" is no
  // hex digit. "1234567" is well formed, so it gets as far as git and is not found.
  for (const Case& c : std::vector<Case>{
           {"abcdef", "\"abcdef\" is not a commit id"},
           {std::string(65, 'a'), "\"" + std::string(65, 'a') + "\" is not a commit id"},
           {"abcdefg", "\"abcdefg\" is not a commit id"},
           {"1234567", "commit 1234567 is not in " + rig.repo.string()},
       })
    EXPECT_EQ(check_item_commit(*rig.reach, *item, c.sha), c.text);
  auto main_item = find_board_item(rig.board(), "w2");
  EXPECT_EQ(check_item_commit(*rig.reach, *main_item, rig.commit),
            "this item's work is in no repository, so a commit cannot be checked for it");

  // The id does not exist either, so this also shows that empty evidence is refused before the
  // item is looked up.
  EXPECT_EQ(board_evidence(*rig.reach, "nothing", Evidence{}).error(),
            "no evidence was given: a commit, a test run or pictures");
  // Both the commit and the suite name are bad here, and the commit is the one reported. The next
  // call leaves the commit out to reach the suite's sentence.
  EXPECT_EQ(
      board_evidence(*rig.reach, id, Evidence{.commit = Commit{"1234567", "main"}, .tests = Tests{1, 0, " "}}).error(),
      "commit 1234567 is not in " + rig.repo.string());
  EXPECT_EQ(board_evidence(*rig.reach, id, Evidence{.tests = Tests{1, 0, " "}}).error(),
            "a test run says which suite it was");

  auto recorded = board_evidence(*rig.reach, id,
                                 Evidence{.commit = Commit{" " + rig.commit, "main"}, .tests = Tests{3, 1, "unit"}});
  ASSERT_TRUE(recorded) << recorded.error();
  // The id is checked without its surrounding space but stored as it was given.
  EXPECT_EQ(recorded->evidence.commit->sha, " " + rig.commit);
  auto replaced = board_evidence(*rig.reach, id, Evidence{.tests = Tests{4, 0, "all"}, .pictures = "p"});
  // The second call gave no commit, so the first one stays, while the tests are replaced as a
  // whole.
  EXPECT_EQ(replaced->evidence.commit, recorded->evidence.commit);
  EXPECT_EQ(replaced->evidence.tests, (Tests{4, 0, "all"}));
  EXPECT_EQ(testing::read_file(rig.file), rig.memory_text());
}

TEST(BoardCommands, SeatsAreFoundByLevelProjectAndRepositoryPlace) {
  BoardRig rig;
  rig.add_session({.id = "r1",
                   .role = SessionRole::orchestrator,
                   .project = "Shop",
                   .repo_path = rig.repo.string(),
                   .label = "Orchestrator · web",
                   .level = OrchestratorLevel::repository});
  rig.add_session({.id = "a1", .role = SessionRole::agent, .label = "Agent"});
  SeatWork work = repository_work(rig.repo.string() + "//");
  // A decision is accepted here because `r1` sits in this repository's seat; the item then records
  // that session as its raiser.
  work.work = PersonDecisionWork{"take the second"};
  auto added = add_work_for_seat(*rig.reach, work);
  ASSERT_TRUE(added) << added.error();
  // The request ended in "//", but the stored seat has the path as the project list spells it.
  EXPECT_EQ(added->seat.repository, rig.repo.string());
  EXPECT_EQ(added->raised_at.session, "r1");
  EXPECT_TRUE(added->raised_at.repository_orchestrator_runs);
  // `work.seat` still carries the extra slashes and finds the item, because repositories are
  // compared by path key and not by text. The next check leaves out the project, which is enough
  // to make it another seat.
  EXPECT_EQ(board_items_of_seat(rig.board(), work.seat).size(), 1u);
  EXPECT_TRUE(
      board_items_of_seat(rig.board(), Seat{OrchestratorLevel::repository, std::nullopt, rig.repo.string()}).empty());
  EXPECT_EQ(board_seat_of(*rig.reach, "r1"), (Seat{OrchestratorLevel::repository, "Shop", rig.repo.string()}));
  // An agent holds no seat, and an unknown session id gives the same empty answer.
  EXPECT_FALSE(board_seat_of(*rig.reach, "a1"));
  EXPECT_FALSE(board_seat_of(*rig.reach, "nobody"));
  auto owner = owner_from_session(*rig.reach, "r1");
  EXPECT_EQ(owner->role, SessionRole::orchestrator);
  EXPECT_EQ(owner->level, OrchestratorLevel::repository);
}

}  // namespace
}  // namespace morvik::ide
