// Checkpoints and the changed paths of a checkout, against real repositories: taking them never
// touches the index, the branches or the working tree; going back restores the whole tree.
#include "ide/landing/checkpoints.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/landing/project_checkpoints.hpp"
#include "ide/landing/rewind.hpp"
#include "ide/projects/projects_store.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::make_repository;
using testing::sh;
using testing::sh_ok;
using testing::TempDir;
using testing::untouched_state;
using testing::write_file;

// A checkout with a staged change, an unstaged one, a deletion, an untracked file and an ignored one.
void make_dirty(const stdfs::path& repo) {
  // HEAD gets a first version of each file, since a deletion or an edit only counts as a change
  // against a commit.
  write_file(repo / "staged.txt", "one\n");
  write_file(repo / "gone.txt", "soon gone\n");
  write_file(repo / ".gitignore", "*.log\n");
  sh_ok("git add -A && git commit -qm files", repo);
  write_file(repo / "staged.txt", "two\n");
  // Only this edit enters the index. The later steps stay on disk, so index, HEAD and working tree
  // differ from one another and a lost staging would show.
  sh_ok("git add staged.txt", repo);
  write_file(repo / "README.md", "changed\n");
  // Removed on disk but still in the index, so a snapshot built from the index alone would wrongly
  // keep the file.
  stdfs::remove(repo / "gone.txt");
  write_file(repo / "new.txt", "new\n");
  write_file(repo / "build.log", "ignored\n");
}

TEST(ChangedPaths, EveryDifferenceFromHeadIsListedAndNothingIsTouched) {
  TempDir dir;
  const stdfs::path repo = dir / "shop";
  make_repository(repo);
  // A checkout without changes answers an empty list, which is a success and not an error;
  // `set_files_aside` relies on that difference to go on with nothing to stash.
  EXPECT_EQ(changed_paths_vs_head(repo).value(), std::vector<std::string>{});
  make_dirty(repo);
  const std::string before = untouched_state(repo);
  auto paths = changed_paths_vs_head(repo).value();
  // The comparison is made independent of git's order; sorted by bytes, the capital in README.md
  // comes first. build.log is missing because it is ignored, .gitignore because it is already
  // committed.
  std::ranges::sort(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"README.md", "gone.txt", "new.txt", "staged.txt"}));
  EXPECT_EQ(untouched_state(repo), before);

  // Without a commit the cached diff cannot be made: the status paths stand in.
  const stdfs::path empty = dir / "empty";
  // HEAD names a branch that has no commit yet, so there is nothing to compare the files with.
  sh_ok("git init -q -b main " + empty.string());
  write_file(empty / "a.txt", "a\n");
  EXPECT_EQ(changed_paths_vs_head(empty).value(), std::vector<std::string>{"a.txt"});
  // A folder that does not exist must be an error. Answered as an empty list, it would read as a
  // clean checkout.
  EXPECT_FALSE(changed_paths_vs_head(dir / "nothing").has_value());
}

TEST(ChangedPaths, CommitsAreCountedAndTheRefusalNamesThreePaths) {
  TempDir dir;
  const stdfs::path repo = dir / "shop";
  make_repository(repo);
  // Empty commits are enough, because commits are counted and not changed files: side ends two
  // ahead of main.
  sh_ok("git checkout -qb side && git commit -q --allow-empty -m a && git commit -q --allow-empty -m b", repo);
  EXPECT_EQ(count_commits(repo, "main", "side").value(), 2u);
  EXPECT_EQ(count_commits(repo, "side", "side").value(), 0u);
  // An unknown branch fails instead of counting as 0, which would look like a branch with nothing
  // to land.
  EXPECT_FALSE(count_commits(repo, "main", "nowhere").has_value());

  // One path more than the sentence names, so that d has to be dropped from "(a, b, c)".
  const std::vector<std::string> four{"a", "b", "c", "d"};
  EXPECT_EQ(uncommitted_changes_refusal("shop", four),
            "Your checkout of shop has changes that are not committed (a, b, c); commit or put them aside first, "
            "so nothing of yours is mixed into the landing.");
  // With a single path the list closes right after it, without a comma or a placeholder for the
  // missing two.
  EXPECT_NE(uncommitted_changes_refusal("shop", std::span(four).first(1)).find("(a);"), std::string::npos);
}

class Checkpoints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }

  // Each test gets its own data folder, event log, checkpoints file and inbox. The repository lies
  // beside the data folder, not around it, so files the stores write cannot turn up among its
  // changes.
  void SetUp() override {
    landing_->data_folder = dir_ / "data";
    landing_->events = std::make_shared<EventLog>(dir_ / "data" / "events.jsonl");
    landing_->checkpoints = std::make_shared<CheckpointsStore>(dir_ / "data" / "checkpoints.json");
    landing_->inbox = load_inbox(dir_ / "data" / "inbox.jsonl");
    repo_ = dir_ / "shop";
    make_repository(repo_);
    set_projects({Project{.name = "Shop", .repositories = {{.path = repo_.string(), .name = "shop"}}}});
  }

  // Puts a new store in place of the old one, so a test can change what the project consists of
  // between taking a checkpoint and going back to it.
  void set_projects(std::vector<Project> projects) {
    landing_->projects = std::make_shared<ProjectsStore>(dir_ / "data" / "projects.json", std::move(projects));
  }
  // Sessions add up within a test, unlike projects, which `set_projects` replaces as a whole. A
  // later refusal therefore sees the sessions added before it too.
  void add_session(Session s) { landing_->sessions->lock_anyway()->push_back(std::move(s)); }
  // Renders each event as "kind: summary" in the order the log gives them; the tests take the last
  // one as the newest.
  std::vector<std::string> event_kinds() {
    std::vector<std::string> out;
    for (const Event& e : landing_->events->recent()) out.push_back(e.kind + ": " + e.summary);
    return out;
  }

  // Declared first and so destroyed last: the folder outlives the stores in `landing_` that keep
  // files in it.
  TempDir dir_;
  stdfs::path repo_;
  std::shared_ptr<LandingContext> landing_ = std::make_shared<LandingContext>();
  // Stands still until a test moves it, so ids can be foretold: 1'700'000'000 seconds become the
  // id c1700000000000 in milliseconds.
  ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
};

TEST_F(Checkpoints, ADirtyCheckoutIsSnapshottedWholeAndLeftExactlyAsItWas) {
  make_dirty(repo_);
  const std::string before = untouched_state(repo_);
  const Checkpoint c = create_checkpoint(*landing_, "Shop", "Lunch", false, clock_).value();
  // Compared before the test runs git commands of its own in the repository, so any difference
  // comes from the taking.
  EXPECT_EQ(untouched_state(repo_), before);

  EXPECT_EQ(c.id, "c1700000000000");
  ASSERT_EQ(c.entries.size(), 1u);
  const Checkpoint::Entry& e = c.entries[0];
  EXPECT_EQ(e.kind, "checkout");
  EXPECT_EQ(e.branch, "main");
  // The first 40 characters are the commit's full SHA-1 name; the cut drops the line feed git
  // prints after it.
  EXPECT_EQ(e.head, sh_ok("git rev-parse HEAD", repo_).substr(0, 40));
  // The ref must name the snapshot itself. No branch leads to that commit, so without a ref git
  // could collect it as garbage.
  EXPECT_EQ(sh_ok("git rev-parse " + checkpoint_ref(c.id, 0), repo_).substr(0, 40), e.snapshot);
  // Author, subject and parents in one line. The snapshot has HEAD as its one parent, so it hangs
  // off the history without being part of the branch.
  EXPECT_EQ(
      sh_ok("git log -1 --format='%an <%ae>|%s|%P' " + e.snapshot, repo_),
      "Morvik IDE <" + std::string(k_snapshot_email) + ">|Morvik checkpoint " + c.id + ": Lunch|" + *e.head + "\n");
  // The tree follows the disk and not the index: new.txt is in though it was never added, gone.txt
  // is out though the index still lists it, and the ignored build.log stays out.
  EXPECT_EQ(sh_ok("git ls-tree -r --name-only " + e.snapshot, repo_), ".gitignore\nREADME.md\nnew.txt\nstaged.txt\n");
  EXPECT_EQ(sh_ok("git show " + e.snapshot + ":README.md", repo_), "changed\n");

  // Compares every field through the defaulted `==`, so a field that the JSON codec forgets to
  // write or read fails here.
  EXPECT_EQ(read_checkpoints(landing_->checkpoints->file), std::vector<Checkpoint>{c});
  const std::string text = testing::read_file(landing_->checkpoints->file);
  EXPECT_TRUE(text.ends_with("}\n]\n"));
  EXPECT_EQ(text.find("passedBy"), std::string::npos);
  EXPECT_EQ(event_kinds(), std::vector<std::string>{"checkpoint: Shop checkpointed: Lunch."});
}

// Four kinds of folder, three outcomes: a plain folder goes to `passed_by`, a missing one is left
// out without a word, and an unborn or detached repository becomes an entry with `head` or
// `branch` empty.
TEST_F(Checkpoints, PlainMissingUnbornAndDetachedFoldersAreRecordedAsTheyAre) {
  stdfs::create_directories(dir_ / "notes");
  const stdfs::path unborn = dir_ / "fresh";
  sh_ok("git init -q -b trunk " + unborn.string());
  write_file(unborn / "a.txt", "a\n");
  // HEAD now names a commit directly, which must be recorded as no branch and not as the branch it
  // was on before.
  sh_ok("git checkout -q --detach", repo_);
  set_projects({Project{.name = "Shop",
                        .repositories = {{.path = (dir_ / "notes").string(), .name = "notes"},
                                         {.path = (dir_ / "missing").string(), .name = "missing"},
                                         {.path = unborn.string(), .name = "fresh"},
                                         {.path = repo_.string(), .name = "shop"}}},
                Project{.name = "Plain", .repositories = {{.path = (dir_ / "notes").string(), .name = "notes"}}},
                Project{.name = "Gone", .repositories = {{.path = (dir_ / "missing").string(), .name = "x"}}}});

  const Checkpoint c = create_checkpoint(*landing_, "Shop", "Mixed", true, clock_).value();
  EXPECT_EQ(c.passed_by,
            std::vector<std::string>{"notes: a plain folder, which keeps no history, so it cannot be gone back to"});
  // Of four folders two remain, in the order of the project's repositories: fresh at 0 and shop at
  // 1.
  ASSERT_EQ(c.entries.size(), 2u);
  EXPECT_EQ(c.entries[0].branch, "trunk");
  EXPECT_EQ(c.entries[0].head, std::nullopt);
  // Without a HEAD commit the snapshot is a root commit, so the list of parents prints as an empty
  // line.
  EXPECT_EQ(sh_ok("git log -1 --format=%P " + c.entries[0].snapshot, unborn), "\n");
  EXPECT_EQ(c.entries[1].branch, std::nullopt);
  EXPECT_TRUE(c.entries[1].head.has_value());

  // A project made up of plain folders is refused, because the checkpoint would promise a way back
  // that does not exist.
  EXPECT_EQ(create_checkpoint(*landing_, "Plain", "x", false, clock_).error(),
            "Nothing in Plain keeps a history, so there is nothing to checkpoint. Start a private history for a "
            "folder to be able to go back.");
  // A missing folder is not treated like a plain one: the checkpoint is taken and holds no
  // entries.
  EXPECT_TRUE(create_checkpoint(*landing_, "Gone", "x", false, clock_).value().entries.empty());
  EXPECT_EQ(create_checkpoint(*landing_, "Nope", "x", false, clock_).error(), "There is no project called \"Nope\".");
  // Only "Mixed" and the one of Gone are stored; the two refused takings left nothing in the file.
  EXPECT_EQ(read_checkpoints(landing_->checkpoints->file).size(), 2u);
  const std::string text = testing::read_file(landing_->checkpoints->file);
  // A missing head is written out as null, while an empty `passed_by` and a missing `index` leave
  // their keys out.
  EXPECT_NE(text.find("\"head\": null"), std::string::npos);
  EXPECT_NE(text.find("\"passedBy\""), std::string::npos);
}

TEST_F(Checkpoints, AgentWorktreesAreIncludedWhileTheirFolderStands) {
  const stdfs::path tree = dir_ / "wt" / "helper";
  // The worktree has a folder, HEAD and index of its own but shares the repository's objects and
  // most of its refs.
  sh_ok("git worktree add -q -b helper " + tree.string(), repo_);
  // Counts although the session has ended and its repository path carries a trailing slash that
  // the project's path lacks.
  add_session({.id = "s1",
               .role = SessionRole::agent,
               .repo_path = repo_.string() + "/",
               .cwd = tree.string(),
               .worktree = true,
               .live = false});
  // An orchestrator in the same folder must not add a third entry.
  add_session({.id = "s2",
               .role = SessionRole::orchestrator,
               .repo_path = repo_.string(),
               .cwd = tree.string(),
               .worktree = true});
  const Checkpoint c = create_checkpoint(*landing_, "Shop", "Both", false, clock_).value();
  ASSERT_EQ(c.entries.size(), 2u);
  EXPECT_EQ(c.entries[1].kind, "worktree");
  EXPECT_EQ(c.entries[1].branch, "helper");
  // Refs are numbered by the entry's place, so the worktree is 1. The ref can be read from inside
  // the worktree because refs under refs/morvik are shared with the main checkout.
  EXPECT_EQ(sh_ok("git rev-parse --verify -q " + checkpoint_ref(c.id, 1), tree).substr(0, 40), c.entries[1].snapshot);
}

// Takes 52 checkpoints, 51 automatic and one by hand. The automatic ones are one over the limit of
// 50, so exactly one is pruned and 51 remain.
TEST_F(Checkpoints, TheFiftyFirstAutomaticCheckpointPrunesTheOldestAndIdsAlwaysGrow) {
  std::vector<std::string> ids;
  for (int i = 0; i < 51; ++i) {
    // The clock stands still and even steps back: ids still grow.
    if (i == 30) clock_.set_wall(clock_.wall_now() - std::chrono::hours(1));
    ids.push_back(create_checkpoint(*landing_, "Shop", "Auto " + std::to_string(i), true, clock_).value().id);
    // Taken by hand near the start, so it is older than nearly all the others. It must survive, as
    // the limit counts automatic checkpoints alone.
    if (i == 0) (void)create_checkpoint(*landing_, "Shop", "Mine", false, clock_).value();
  }
  EXPECT_TRUE(std::ranges::is_sorted(ids)) << "ids of one length sort as their numbers";
  // Sorted order would still allow equal neighbours; together the two checks prove that the ids
  // strictly grow.
  EXPECT_EQ(std::ranges::adjacent_find(ids), ids.end());

  const auto stored = read_checkpoints(landing_->checkpoints->file);
  ASSERT_EQ(stored.size(), 51u);
  EXPECT_EQ(std::ranges::count(stored, true, &Checkpoint::automatic), 50);
  EXPECT_EQ(std::ranges::count(stored, "Mine", &Checkpoint::label), 1);
  // The oldest goes by `at` first: the first one stamped after the clock stepped back.
  EXPECT_NE(std::ranges::find(stored, ids[0], &Checkpoint::id), stored.end());
  // From round 30 on the stamps read 1'699'996'400, an hour below the 1'700'000'000 of the earlier
  // rounds. The lowest stamp belongs to rounds 30 to 50, and round 30 is the first of them.
  EXPECT_EQ(std::ranges::find(stored, ids[30], &Checkpoint::id), stored.end());
  // Pruning must remove the refs with the record, otherwise the snapshots would stay in the
  // repository with nothing listing them.
  EXPECT_NE(sh("git rev-parse --verify -q " + checkpoint_ref(ids[30], 0), repo_).status, 0);
  EXPECT_EQ(sh("git rev-parse --verify -q " + checkpoint_ref(ids[50], 0), repo_).status, 0);
}

TEST_F(Checkpoints, AFileThatDoesNotReadIsSetAsideAndNeverWrittenOver) {
  // Cut off in the middle of a value, so the text is not JSON at all.
  write_file(landing_->checkpoints->file, "[{\"id\": broken");
  // Reading answers the same empty list as for an absent file. The taking has to tell the two
  // apart itself, or it would replace the person's list with a single record.
  EXPECT_TRUE(read_checkpoints(landing_->checkpoints->file).empty());
  ASSERT_TRUE(create_checkpoint(*landing_, "Shop", "After", false, clock_).has_value());
  // The old bytes are kept whole under the new name, so the list can still be rescued by hand.
  EXPECT_EQ(testing::read_file(dir_ / "data" / "checkpoints.json.unreadable"), "[{\"id\": broken");
  EXPECT_EQ(read_checkpoints(landing_->checkpoints->file).size(), 1u);
}

TEST_F(Checkpoints, ListingIsNewestFirstAndPerProject) {
  const auto first = create_checkpoint(*landing_, "Shop", "One", false, clock_).value();
  // Sets the two stamps five seconds apart, so newest first is also the reverse of the order in
  // the file.
  clock_.advance(std::chrono::seconds(5));
  const auto second = create_checkpoint(*landing_, "Shop", "Two", true, clock_).value();
  const auto listed = checkpoints_of_project(landing_->checkpoints->file, "Shop");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, second.id);
  EXPECT_EQ(listed[1].id, first.id);
  // The project's name is matched exactly: "shop" is the repository's name here, and the project
  // is "Shop".
  EXPECT_TRUE(checkpoints_of_project(landing_->checkpoints->file, "shop").empty());
  EXPECT_EQ(find_checkpoint(landing_->checkpoints->file, "Shop", first.id)->label, "One");
}

// The label loses its complete wrappings down to the innermost text and then gets one new one. An
// automatic label that begins with "Before going back to" gives "Before undoing the return to",
// the rest give "Before going back to". So a chain of undos alternates instead of growing.
TEST(UndoLabel, WrappingsComeOffAndUndoPointsAlternate) {
  struct Case {
    std::string_view label;
    bool automatic;
    std::string_view undo;
  };
  // Rows two and four differ only in `automatic`, which picks the wording. The nested row unwraps
  // twice, down to X. The last two lack a closing quotation mark, so nothing comes off and the
  // whole label is wrapped again.
  for (const Case c : std::initializer_list<Case>{
           {"Lunch", false, "Before going back to \u201cLunch\u201d"},
           {"Before going back to \u201cLunch\u201d", true, "Before undoing the return to \u201cLunch\u201d"},
           {"Before undoing the return to \u201cLunch\u201d", true, "Before going back to \u201cLunch\u201d"},
           {"Before going back to \u201cLunch\u201d", false, "Before going back to \u201cLunch\u201d"},
           {"Before going back to \u201cBefore undoing the return to \u201cX\u201d\u201d", true,
            "Before undoing the return to \u201cX\u201d"},
           {"Before going back to \u201c", true,
            "Before undoing the return to \u201cBefore going back to \u201c\u201d"},
           {"Before going back to \u201copen", false,
            "Before going back to \u201cBefore going back to \u201copen\u201d"},
       })
    EXPECT_EQ(undo_label(c.label, c.automatic), c.undo) << c.label;
}

TEST_F(Checkpoints, GoingBackRestoresTheWholeTreeAndKeepsWhatItDrops) {
  // Committed before the checkpoint, so the ignore rule holds in both states and run.log is
  // ignored throughout.
  write_file(repo_ / ".gitignore", "*.log\n");
  sh_ok("git add -A && git commit -qm ignore", repo_);
  write_file(repo_ / "draft.txt", "untracked at the checkpoint\n");
  write_file(repo_ / "README.md", "edited at the checkpoint\n");
  const std::string head = sh_ok("git rev-parse HEAD", repo_).substr(0, 40);
  const Checkpoint c = create_checkpoint(*landing_, "Shop", "Lunch", false, clock_).value();

  // Later: a commit, a new untracked file, an ignored file, the draft gone.
  stdfs::remove(repo_ / "draft.txt");
  // `-a` commits tracked files only: the README edit becomes part of HEAD, so going back has to
  // undo a commit as well as files.
  sh_ok("git commit -qam later", repo_);
  const std::string later = sh_ok("git rev-parse HEAD", repo_).substr(0, 40);
  write_file(repo_ / "after.txt", "new since\n");
  write_file(repo_ / "run.log", "ignored\n");
  clock_.advance(std::chrono::seconds(1));

  const RewindAnswer answer = checkpoint_rewind(*landing_, "Shop", c.id, clock_).value();
  EXPECT_EQ(answer.restored, std::vector<std::string>{repo_.string()});
  EXPECT_TRUE(answer.skipped.empty());
  // `undo` is the id of a checkpoint taken before anything is changed, and it can be gone back to
  // like the others.
  EXPECT_EQ(find_checkpoint(landing_->checkpoints->file, "Shop", answer.undo)->label,
            "Before going back to \u201cLunch\u201d");
  EXPECT_EQ(sh_ok("git rev-parse HEAD", repo_).substr(0, 40), head);
  // The branch itself moved back to the old commit. HEAD is still on main, not detached at that
  // commit.
  EXPECT_EQ(sh_ok("git symbolic-ref --short HEAD", repo_), "main\n");
  EXPECT_EQ(testing::read_file(repo_ / "draft.txt"), "untracked at the checkpoint\n");
  EXPECT_EQ(testing::read_file(repo_ / "README.md"), "edited at the checkpoint\n");
  // after.txt is not in the snapshot, so it goes, but the undo point holds it. Ignored files are
  // in no snapshot, so run.log must be left alone: it could not be brought back.
  EXPECT_FALSE(stdfs::exists(repo_ / "after.txt"));
  EXPECT_TRUE(stdfs::exists(repo_ / "run.log"));
  // The README edit is unstaged and the draft untracked, as they were at the checkpoint. A restore
  // that left the snapshot's tree in the index would show both as staged.
  EXPECT_EQ(sh_ok("git status --porcelain", repo_), " M README.md\n?? draft.txt\n");
  // The dropped commit stays reachable by a ref, not by the reflog alone.
  EXPECT_NE(sh_ok("git for-each-ref --contains " + later + " refs/morvik", repo_), "");

  const auto kinds = event_kinds();
  EXPECT_EQ(kinds.back(), "rewound: Shop went back to \u201cLunch\u201d.");

  // Going back to the undo point brings the later state back.
  const RewindAnswer undone = checkpoint_rewind(*landing_, "Shop", answer.undo, clock_).value();
  EXPECT_EQ(undone.restored.size(), 1u);
  EXPECT_EQ(sh_ok("git rev-parse HEAD", repo_).substr(0, 40), later);
  EXPECT_TRUE(stdfs::exists(repo_ / "after.txt"));
  // The undo point was itself labelled "Before going back to …" and taken automatically, so the
  // next one gets the other wording.
  EXPECT_EQ(find_checkpoint(landing_->checkpoints->file, "Shop", undone.undo)->label,
            "Before undoing the return to \u201cLunch\u201d");
}

// What the index holds and what the files hold, side by side: `git ls-files -s` names each staged
// blob, and the blobs' contents show which version is staged.
std::string staged_and_on_disk(const stdfs::path& repo) {
  // GIT_OPTIONAL_LOCKS=0 keeps `git status` from rewriting the index while it is being looked at.
  // A file staged but absent on disk prints an empty "disk=", and line feeds become spaces so that
  // each file takes one line. The loop splits names at white space, so it suits plain names only.
  return sh_ok(
      "export GIT_OPTIONAL_LOCKS=0; git status --porcelain --untracked-files=all; "
      "for f in $(git ls-files); do printf '%s staged=' $f; git show :$f | tr '\\n' ' '; printf 'disk='; "
      "cat $f 2>/dev/null | tr '\\n' ' '; echo; done",
      repo);
}

TEST_F(Checkpoints, GoingBackAndUndoingGiveTheStagedVersionsBack) {
  // At the checkpoint: p staged as v1 and changed to v2 on disk; README staged as it is on disk.
  write_file(repo_ / "p", "v1\n");
  // The index now holds the v1 blob of p. The next write changes the disk alone, which git shows
  // as AM: added, then modified.
  sh_ok("git add p", repo_);
  write_file(repo_ / "p", "v2\n");
  write_file(repo_ / "README.md", "staged whole\n");
  sh_ok("git add README.md", repo_);
  const std::string at_checkpoint = staged_and_on_disk(repo_);
  // Checks the starting point before anything relies on it. The text up to the first "README.md
  // staged" is the status part, since `git ls-files` lists README.md before p.
  ASSERT_EQ(at_checkpoint.substr(0, at_checkpoint.find("README.md staged")), "M  README.md\nAM p\n");
  const Checkpoint c = create_checkpoint(*landing_, "Shop", "Lunch", false, clock_).value();
  ASSERT_TRUE(c.entries[0].index.has_value());
  // This ref names a tree and not a commit, so its target is compared with `index` directly.
  EXPECT_EQ(sh_ok("git rev-parse " + checkpoint_index_ref(c.id, 0), repo_).substr(0, 40), *c.entries[0].index);

  // Later: v2 staged, v3 on disk, another file staged.
  sh_ok("git add p", repo_);
  write_file(repo_ / "p", "v3\n");
  write_file(repo_ / "q", "q1\n");
  sh_ok("git add q", repo_);
  // A second state that differs in every respect: p staged as v2 with v3 on disk, and q staged as
  // a new file.
  const std::string before_going_back = staged_and_on_disk(repo_);
  clock_.advance(std::chrono::seconds(1));

  const RewindAnswer back = checkpoint_rewind(*landing_, "Shop", c.id, clock_).value();
  EXPECT_EQ(back.restored, std::vector<std::string>{repo_.string()});
  // Restoring the files alone would give v2 on disk but lose the staged v1; the whole text matches
  // only when both come back.
  EXPECT_EQ(staged_and_on_disk(repo_), at_checkpoint);
  EXPECT_EQ(sh_ok("git show :p", repo_), "v1\n");

  const RewindAnswer undone = checkpoint_rewind(*landing_, "Shop", back.undo, clock_).value();
  EXPECT_EQ(undone.restored, std::vector<std::string>{repo_.string()});
  // The undo point records the index too, so v2 staged, v3 on disk and the staged q all return.
  EXPECT_EQ(staged_and_on_disk(repo_), before_going_back);
  EXPECT_EQ(sh_ok("git show :p", repo_), "v2\n");
}

TEST_F(Checkpoints, ACheckpointStoredWithoutAnIndexTreeGoesBackWithTheIndexAtHead) {
  write_file(repo_ / "p", "v1\n");
  sh_ok("git add p", repo_);
  write_file(repo_ / "p", "v2\n");
  const Checkpoint c = create_checkpoint(*landing_, "Shop", "Lunch", false, clock_).value();
  // Checkpoints people stored before the index was kept have no "index" key.
  std::string text = testing::read_file(landing_->checkpoints->file);
  // Eight spaces are four levels of two: the list, the checkpoint, its entries and the entry.
  const auto at = text.find(",\n        \"index\"");
  ASSERT_NE(at, std::string::npos) << text;
  // `at` is the comma before the key and `at + 1` its line feed, so the search from `at + 2` finds
  // the end of the "index" line. Erasing from the comma up to there leaves valid JSON.
  text.erase(at, text.find('\n', at + 2) - at);
  write_file(landing_->checkpoints->file, text);
  ASSERT_EQ(find_checkpoint(landing_->checkpoints->file, "Shop", c.id)->entries[0].index, std::nullopt);

  write_file(repo_ / "p", "v3\n");
  clock_.advance(std::chrono::seconds(1));
  EXPECT_EQ(checkpoint_rewind(*landing_, "Shop", c.id, clock_).value().restored.size(), 1u);
  EXPECT_EQ(testing::read_file(repo_ / "p"), "v2\n");
  // HEAD does not know p, so with the index at HEAD the file is untracked. Its v2 is back on disk,
  // but the staged v1 is not.
  EXPECT_EQ(sh_ok("git status --porcelain", repo_), "?? p\n");
}

TEST_F(Checkpoints, AnUnbornRepositorysStagedFilesComeBackAndAConflictedIndexKeepsNoTree) {
  const stdfs::path fresh = dir_ / "fresh";
  sh_ok("git init -q -b main " + fresh.string());
  write_file(fresh / "a.txt", "a1\n");
  sh_ok("git add a.txt", fresh);
  write_file(fresh / "a.txt", "a2\n");
  // Two projects with one repository each, so each checkpoint covers one case.
  set_projects({Project{.name = "Shop", .repositories = {{.path = fresh.string(), .name = "fresh"}}},
                Project{.name = "Merge", .repositories = {{.path = repo_.string(), .name = "shop"}}}});
  const Checkpoint c = create_checkpoint(*landing_, "Shop", "Unborn", false, clock_).value();
  // Takes away both the index and the file, so a1 and a2 can come from nowhere but the checkpoint.
  // There is no commit to fall back on either.
  sh_ok("rm .git/index && rm a.txt", fresh);
  clock_.advance(std::chrono::seconds(1));
  EXPECT_EQ(checkpoint_rewind(*landing_, "Shop", c.id, clock_).value().restored.size(), 1u);
  EXPECT_EQ(sh_ok("git show :a.txt", fresh), "a1\n");
  EXPECT_EQ(testing::read_file(fresh / "a.txt"), "a2\n");

  // A merge stopped on a conflict has no tree of its index: the checkpoint is still taken.
  write_file(repo_ / "README.md", "ours\n");
  // side starts from the commit before "ours", so both branches change the same line of README.md
  // and the merge has to stop.
  sh_ok("git commit -qam ours && git checkout -qb side HEAD~1", repo_);
  write_file(repo_ / "README.md", "theirs\n");
  sh_ok("git commit -qam theirs && git checkout -q main", repo_);
  EXPECT_NE(sh("git merge -q side", repo_).status, 0);
  const std::string conflicted = untouched_state(repo_);
  const Checkpoint m = create_checkpoint(*landing_, "Merge", "Mid-merge", false, clock_).value();
  // Unmerged entries cannot be written as a tree. That costs the checkpoint its `index` alone; the
  // files are still snapshotted.
  EXPECT_EQ(m.entries[0].index, std::nullopt);
  EXPECT_EQ(untouched_state(repo_), conflicted);
}

TEST_F(Checkpoints, ADetachedCheckpointIsCheckedOutDetachedAndNoBranchMoves) {
  const std::string first = sh_ok("git rev-parse HEAD", repo_).substr(0, 40);
  sh_ok("git checkout -q --detach", repo_);
  const Checkpoint c = create_checkpoint(*landing_, "Shop", "Detached", false, clock_).value();
  // HEAD is back on main, and main has moved past the checkpoint. Resetting the current branch to
  // the recorded commit would throw "more" off main.
  sh_ok("git checkout -q main && git commit -q --allow-empty -m more", repo_);
  const std::string tip = sh_ok("git rev-parse main", repo_);

  EXPECT_EQ(checkpoint_rewind(*landing_, "Shop", c.id, clock_).value().restored.size(), 1u);
  EXPECT_EQ(sh_ok("git rev-parse main", repo_), tip) << "the branch checked out before is not reset";
  // `git symbolic-ref -q` fails when HEAD is detached, so a nonzero status is the wanted answer.
  EXPECT_NE(sh("git symbolic-ref -q HEAD", repo_).status, 0);
  EXPECT_EQ(sh_ok("git rev-parse HEAD", repo_).substr(0, 40), first);
}

TEST_F(Checkpoints, GoingBackRefusesBusyFoldersAndUnknownIdsBeforeChangingAnything) {
  const Checkpoint c = create_checkpoint(*landing_, "Shop", "Lunch", false, clock_).value();
  // The id exists but belongs to Shop; the project and the id must match together.
  EXPECT_EQ(checkpoint_rewind(*landing_, "Blog", c.id, clock_).error(),
            "There is no checkpoint " + c.id + " in \"Blog\".");
  // A works in the folder and is live. The service and the ended session beside it do not block,
  // which is why the refusal names A alone.
  add_session({.id = "a", .role = SessionRole::agent, .label = "A", .cwd = repo_.string()});
  add_session({.id = "svc", .role = SessionRole::service, .label = "S", .cwd = repo_.string()});
  add_session({.id = "old", .role = SessionRole::agent, .label = "O", .cwd = repo_.string(), .live = false});
  EXPECT_EQ(checkpoint_rewind(*landing_, "Shop", c.id, clock_).error(),
            "Stop A first: it is working in files the rewind would change.");
  // The trailing slash must not hide that B works in the same folder.
  add_session({.id = "b", .role = SessionRole::agent, .label = "B", .cwd = repo_.string() + "/"});
  EXPECT_EQ(checkpoint_rewind(*landing_, "Shop", c.id, clock_).error(),
            "Stop A and B first: they are working in files the rewind would change.");
  // The check for busy sessions runs before the undo point is taken, so a refusal leaves the list
  // at one checkpoint.
  EXPECT_EQ(read_checkpoints(landing_->checkpoints->file).size(), 1u) << "no undo point was taken";
}

TEST_F(Checkpoints, FoldersGoneOrNoLongerCheckpointedAreSkippedWithANote) {
  const stdfs::path tree = dir_ / "wt" / "helper";
  sh_ok("git worktree add -q -b helper " + tree.string(), repo_);
  const stdfs::path other = dir_ / "blog";
  make_repository(other);
  set_projects(
      {Project{.name = "Shop",
               .repositories = {{.path = repo_.string(), .name = "shop"}, {.path = other.string(), .name = "blog"}}}});
  add_session({.id = "s1",
               .role = SessionRole::agent,
               .repo_path = repo_.string(),
               .cwd = tree.string(),
               .worktree = true,
               .live = false});
  const Checkpoint c = create_checkpoint(*landing_, "Shop", "Three", false, clock_).value();
  ASSERT_EQ(c.entries.size(), 3u);

  // The folder goes, but the checkpoint still lists it; a missing folder must not stop the others
  // from being restored.
  sh_ok("git worktree remove --force " + tree.string(), repo_);
  // blog leaves the project, so the undo point taken by the rewind no longer covers it, though the
  // older checkpoint does.
  set_projects({Project{.name = "Shop", .repositories = {{.path = repo_.string(), .name = "shop"}}}});
  write_file(other / "work.txt", "uncommitted work\n");

  const RewindAnswer answer = checkpoint_rewind(*landing_, "Shop", c.id, clock_).value();
  EXPECT_EQ(answer.restored, std::vector<std::string>{repo_.string()});
  ASSERT_EQ(answer.skipped.size(), 2u);
  EXPECT_EQ(answer.skipped[0], tree.string() + ": it is gone \u2014 a worktree whose work has since landed");
  EXPECT_TRUE(answer.skipped[1].starts_with(other.string() + ": ")) << answer.skipped[1];
  // Restoring blog would delete work.txt, and no checkpoint holds a copy of it.
  EXPECT_TRUE(stdfs::exists(other / "work.txt")) << "work the undo point did not keep is never thrown away";
}

TEST_F(Checkpoints, GoingBackAnswersTheProjectsOpenRewindCards) {
  const Checkpoint c = create_checkpoint(*landing_, "Shop", "Lunch", false, clock_).value();
  // An `ASSERT_TRUE` inside a lambda leaves the lambda and not the test. The answers read at the
  // end would then show a card that was not stored.
  auto card = [&](std::string id, std::string project) {
    Stored s{.id = std::move(id), .kind = "change", .from_session = "gone", .question = "May I go back?"};
    s.change = StoredChange{.action = "rewind", .project = std::move(project)};
    ASSERT_TRUE(push_inbox_card(*landing_->inbox, std::move(s)).has_value());
  };
  card("q1", "Shop");
  card("q2", "Shop");
  card("q3", "Blog");
  // Nobody answers a card here: going back directly settles the question they ask, so leaving them
  // open would invite a second rewind.
  ASSERT_TRUE(checkpoint_rewind(*landing_, "Shop", c.id, clock_).has_value());
  const std::string words =
      "Went back in Shop to \u201cLunch\u201d. The moment before is checkpointed, so it can be undone.";
  EXPECT_EQ(find_inbox_card(*landing_->inbox, "q1")->answer, words);
  EXPECT_EQ(find_inbox_card(*landing_->inbox, "q2")->answer, words);
  // A card about another project stays open, even though it asks for the same action.
  EXPECT_EQ(find_inbox_card(*landing_->inbox, "q3")->answer, std::nullopt);
}

}  // namespace
}  // namespace morvik::ide
