// Session diffs, overlaps and checkpoint comparisons against real repositories with agent
// worktrees: every scope lists what it should, and looking never touches a checkout.
#include "ide/review/session_diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/json/read.hpp"
#include "common/text/utf8.hpp"
#include "ide/events/event_log.hpp"
#include "ide/landing/checkpoints.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/landing/turn_marks.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/review/checkpoint_versus_now.hpp"
#include "ide/review/overlaps.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::make_repository;
using testing::sh_ok;
using testing::TempDir;
using testing::untouched_state;
using testing::write_file;

// Each test starts from a fresh temporary folder with one repository, `shop`, holding one commit
// of ours, and a project "Shop" that names it. Helpers are then added as worktrees with a matching
// registry entry, since some functions read the folders and others find them through the registry.
class SessionDiff : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }

  // The stores live under `data`, beside the repository and not in it, so their files can't turn
  // up as untracked files in a diff or in `untouched_state`.
  void SetUp() override {
    landing_->data_folder = dir_ / "data";
    landing_->events = std::make_shared<EventLog>(dir_ / "data" / "events.jsonl");
    landing_->checkpoints = std::make_shared<CheckpointsStore>(dir_ / "data" / "checkpoints.json");
    repo_ = dir_ / "shop";
    make_repository(repo_);
    write_file(repo_ / "a.txt", "one\ntwo\n");
    write_file(repo_ / "b.txt", "b\n");
    // The counts in the tests are measured from this commit: two lines in a.txt, one in b.txt. It
    // must exist before `add_helper` runs, because each helper's branch starts at it.
    sh_ok("git add -A && git commit -qm base", repo_);
    landing_->projects = std::make_shared<ProjectsStore>(
        dir_ / "data" / "projects.json",
        std::vector<Project>{{.name = "Shop", .repositories = {{.path = repo_.string(), .name = "shop"}}}});
  }

  // A helper session in a worktree of its own on branch `name`.
  stdfs::path add_helper(const std::string& name, SessionRole role = SessionRole::agent) {
    // The worktree lies outside the checkout, so it is no untracked folder there. `name` doubles
    // as branch and session id, which lets a test look up by id what it made by name.
    const stdfs::path tree = dir_ / "wt" / name;
    sh_ok("git worktree add -q -b " + name + " " + tree.string(), repo_);
    add_session({.id = name,
                 .role = role,
                 .repo_path = repo_.string(),
                 .label = "Helper " + name,
                 .cwd = tree.string(),
                 .worktree = true});
    return tree;
  }
  // Appends, so registry order is the order of these calls; the overlap test depends on that.
  void add_session(Session s) { landing_->sessions->lock_anyway()->push_back(std::move(s)); }

  // Flattens each file to "status path added/removed" with "-" for an absent count, as in
  // "modified a.txt 2/1". A failed diff makes `value()` throw, which fails the test.
  std::vector<std::string> listed(const stdfs::path& tree, DiffScope scope,
                                  const std::optional<std::string>& mark = {}) {
    const DiffSummary summary = diff_files_for_scope(tree, repo_, scope, mark).value();
    std::vector<std::string> out;
    for (const DiffFile& f : summary.files)
      out.push_back(f.status + " " + f.path + " " + (f.added ? std::to_string(*f.added) : "-") + "/" +
                    (f.removed ? std::to_string(*f.removed) : "-"));
    return out;
  }

  // Declared first and so destroyed last: the folder outlives `landing_`, whose stores were given
  // paths inside it.
  TempDir dir_;
  stdfs::path repo_;
  std::shared_ptr<LandingContext> landing_ = std::make_shared<LandingContext>();
};

TEST_F(SessionDiff, EachScopeListsItsFilesAndNothingIsTouched) {
  const stdfs::path tree = add_helper("h1");
  // Against "one, two" this drops one line and adds two, hence 2/1 below.
  write_file(tree / "a.txt", "one\nTWO\nthree\n");
  // `git rm` has already staged the deletion, and `-a` adds the edit of a.txt, so one commit
  // carries both changes.
  sh_ok("git rm -q b.txt && git commit -qam work", tree);
  write_file(tree / "c.txt", "c\n");                                // untracked
  // The NUL byte makes git treat the file as binary, so its numeric diff prints dashes and both
  // counts stay absent.
  sh_ok("printf '\\000\\001' > bin.dat && git add bin.dat", tree);  // staged binary
  // An untracked file in the checkout itself, which no scope of the helper may list.
  write_file(repo_ / "person.txt", "the person's own\n");
  // Both states are read after the last write and before the first diff, so a difference later can
  // only come from looking.
  const std::string checkout_before = untouched_state(repo_);
  const std::string tree_before = untouched_state(tree);

  using V = std::vector<std::string>;
  // The branch scope runs from the merge base to a snapshot, so committed, staged and untracked
  // changes appear in one list.
  EXPECT_EQ(listed(tree, DiffScope::branch),
            (V{"modified a.txt 2/1", "deleted b.txt 0/1", "added bin.dat -/-", "added c.txt 1/0"}));
  // This scope ends at the helper's last commit, so the staged bin.dat and the untracked c.txt are
  // absent.
  EXPECT_EQ(listed(tree, DiffScope::commits), (V{"modified a.txt 2/1", "deleted b.txt 0/1"}));
  EXPECT_EQ(listed(tree, DiffScope::uncommitted), (V{"added bin.dat -/-", "added c.txt 1/0"}));
  // With no mark the turn scope falls back to the uncommitted files and says so in the note.
  const DiffSummary last = diff_files_for_scope(tree, repo_, DiffScope::last_turn, std::nullopt).value();
  EXPECT_EQ(last.note, "No turn is marked yet, so this is everything not committed.");
  EXPECT_EQ(std::pair(last.added, last.removed), std::pair(1u, 0u));  // the binary file counts nothing

  EXPECT_EQ(untouched_state(repo_), checkout_before);
  EXPECT_EQ(untouched_state(tree), tree_before);
  // Looking again at an unchanged tree makes the same snapshot, so no object piles up.
  const std::string objects = sh_ok("git count-objects", repo_);
  // The worktree shares the object store of `repo_`, so counting there sees the helper's
  // snapshots. The count was taken after the earlier diffs had stored theirs; one more look must
  // leave it as it was.
  EXPECT_EQ(listed(tree, DiffScope::branch).size(), 4u);
  EXPECT_EQ(sh_ok("git count-objects", repo_), objects);

  EXPECT_EQ(json::write_text(last),
            R"({"scope":"lastTurn","files":[{"path":"bin.dat","status":"added","added":null,"removed":null},)"
            R"({"path":"c.txt","status":"added","added":1,"removed":0}],"added":1,"removed":0,)"
            R"("note":"No turn is marked yet, so this is everything not committed."})");
  // Scope names are matched by exact spelling: neither a capital letter nor the C++ enumerator's
  // name is accepted in JSON.
  EXPECT_FALSE(json::read_text<DiffScope>(R"("Branch")").has_value());
  EXPECT_FALSE(json::read_text<DiffScope>(R"("last_turn")").has_value());
  EXPECT_EQ(json::read_text<DiffScope>(R"("lastTurn")").value(), DiffScope::last_turn);
}

TEST_F(SessionDiff, TurnMarksBelongToTheirOwnSession) {
  const stdfs::path tree = add_helper("h1");
  add_helper("h2");
  // `worktree` is left at its default here, which is what makes `mark_turn` refuse this session
  // further down.
  add_session({.id = "home", .repo_path = repo_.string(), .label = "Home · reader", .cwd = repo_.string()});
  TurnMarks marks;
  // Written before the mark and never committed: the mark's snapshot already holds it, so the turn
  // scope must leave it out although the uncommitted scope would list it.
  write_file(tree / "early.txt", "e\n");
  ASSERT_TRUE(mark_turn(*landing_->sessions, marks, "h1").has_value());
  write_file(tree / "late.txt", "l\n");
  const auto mark = turn_mark_of(marks, "h1");
  ASSERT_TRUE(mark.has_value());
  EXPECT_EQ(turn_mark_of(marks, "h2"), std::nullopt);
  const DiffSummary since = diff_files_for_scope(tree, repo_, DiffScope::last_turn, mark).value();
  EXPECT_EQ(since.note, std::nullopt);
  ASSERT_EQ(since.files.size(), 1u);
  EXPECT_EQ(since.files[0].path, "late.txt");

  EXPECT_EQ(mark_turn(*landing_->sessions, marks, "home").error(),
            "Home · reader works in the repository's own checkout, not a safe copy of its own, so it has no branch to "
            "review.");
  EXPECT_EQ(mark_turn(*landing_->sessions, marks, "nobody").error(), "There is no session nobody.");
  // The refused call must not have left a mark behind.
  EXPECT_EQ(turn_mark_of(marks, "home"), std::nullopt);
}

TEST_F(SessionDiff, UnbornRepositoriesAndADetachedCheckoutAnswerTheirSentences) {
  const stdfs::path tree = add_helper("h1");
  write_file(tree / "x.txt", "x\n");
  // The helper stays on its own branch; only the checkout loses its branch, and with it the other
  // side of the merge base.
  sh_ok("git checkout -q --detach", repo_);
  for (DiffScope scope : {DiffScope::branch, DiffScope::commits})
    EXPECT_EQ(diff_files_for_scope(tree, repo_, scope, std::nullopt).error(),
              "the repository's own checkout is not on a branch");
  // This scope starts at the helper's own HEAD and needs no merge base, so it still works.
  EXPECT_EQ(listed(tree, DiffScope::uncommitted).size(), 1u);

  const stdfs::path empty = dir_ / "empty";
  sh_ok("git init -q -b main " + empty.string());
  // HEAD names a branch without a commit here, so no scope has a starting point and all four give
  // the same sentence.
  for (DiffScope scope : {DiffScope::branch, DiffScope::commits, DiffScope::uncommitted, DiffScope::last_turn})
    EXPECT_EQ(diff_files_for_scope(empty, empty, scope, std::nullopt).error(), "it has no commits yet");
}

TEST(SessionDiffParsing, NumericAndNameStatusOutputsJoin) {
  // Covers the odd lines: a carriage return is dropped, "+3" reads as 3, "x" gives no count, and
  // tabs after the second belong to the name. "bad line" has no fields and the status line without
  // a letter names nothing, so both vanish. pic.png is listed last among the statuses yet joins
  // its second numeric line, because the join goes by path.
  const auto files =
      parse_name_status("1\t2\ta.txt\r\n-\t-\tpic.png\n+3\t0\tnew file\twith tab\n7\tx\tt.sh\nbad line\n",
                        "M\ta.txt\nA\tnew file\twith tab\nT\tt.sh\n\tnothing\nD\tpic.png\n");
  const std::vector<DiffFile> expected{{"a.txt", "modified", 1, 2},
                                       {"pic.png", "deleted", std::nullopt, std::nullopt},
                                       {"new file\twith tab", "added", 3, 0},
                                       {"t.sh", "modified", 7, std::nullopt}};
  EXPECT_EQ(files, expected);
  EXPECT_EQ(parse_name_status("", ""), std::vector<DiffFile>{});
}

TEST_F(SessionDiff, EveryListedPathLeadsBackToItsPatch) {
  const stdfs::path tree = add_helper("h1");
  // Not UTF-8, UTF-8 git would quote by default, a quote and a tab git quotes always, a glob.
  const std::vector<std::string> names{"n\377ame.txt", "caf\xc3\xa9.txt", "say \"hi\"\tthere.txt", "*.txt"};
  // The content repeats the raw name, so each patch can be recognised by its own line, and one
  // patch carries a byte that is not UTF-8.
  for (const std::string& name : names) write_file(tree / name, "the file " + name + "\n");
  const DiffSummary summary = diff_files_for_scope(tree, repo_, DiffScope::uncommitted, std::nullopt).value();
  std::vector<std::string> paths;
  for (const DiffFile& f : summary.files) paths.push_back(f.path);
  // In git's order of the names' bytes, each one text.
  EXPECT_EQ(paths, (std::vector<std::string>{"*.txt", "caf\xc3\xa9.txt", "\"n\\377ame.txt\"",
                                             "\"say \\\"hi\\\"\\tthere.txt\""}));
  for (const DiffFile& f : summary.files) {
    const std::string name = file_path_of_listed(f.path);
    EXPECT_NE(std::ranges::find(names, name), names.end()) << f.path;
    // "*.txt" is the hard case: taken as a pattern it would match all four files and give several
    // headers, so the path has to reach git as a literal name.
    const std::string patch = diff_patch_for_scope(tree, repo_, DiffScope::uncommitted, std::nullopt, f.path).value();
    // One file's patch: one header, with this file's own line (its bytes that are not UTF-8 shown
    // replaced, as every patch is).
    EXPECT_EQ(patch.find("diff --git"), patch.rfind("diff --git")) << f.path;
    EXPECT_NE(patch.find("+the file " + text::lossy_utf8(name)), std::string::npos) << f.path;
  }
}

TEST_F(SessionDiff, ATypeChangeReadsAsModified) {
  const stdfs::path tree = add_helper("h1");
  stdfs::remove(tree / "b.txt");
  // Git stores a link as its target's text, here the single line "a.txt", in place of the single
  // line "b", which gives 1/1.
  stdfs::create_symlink("a.txt", tree / "b.txt");
  EXPECT_EQ(listed(tree, DiffScope::uncommitted), std::vector<std::string>{"modified b.txt 1/1"});
}

TEST_F(SessionDiff, OverlapsNameEveryHelperOfAFileInRegistryOrder) {
  const stdfs::path one = add_helper("h1");
  const stdfs::path two = add_helper("h2");
  const stdfs::path three = add_helper("h3");
  // The orchestrator edits a.txt as well, yet is missing from the expected names: only agents
  // count as helpers.
  const stdfs::path boss = add_helper("boss", SessionRole::orchestrator);
  write_file(one / "a.txt", "1\n");
  sh_ok("git commit -qam one", one);
  write_file(two / "a.txt", "2\n");  // uncommitted counts as much
  write_file(two / "B.txt", "B\n");
  write_file(three / "a.txt", "3\n");
  write_file(three / "B.txt", "B\n");
  write_file(boss / "a.txt", "boss\n");
  const auto overlaps = diff_overlaps(*landing_->sessions, *landing_->projects, "Shop").value();
  // "B.txt" comes before "a.txt" because paths are compared by bytes, capitals first. h1 has
  // committed its change and the others have not, and all of them count.
  const std::vector<HelperOverlap> expected{
      {"shop", "B.txt", {"Helper h2 (h2)", "Helper h3 (h3)"}},
      {"shop", "a.txt", {"Helper h1 (h1)", "Helper h2 (h2)", "Helper h3 (h3)"}},
  };
  EXPECT_EQ(overlaps, expected);
  EXPECT_EQ(diff_overlaps(*landing_->sessions, *landing_->projects, "Nope").error(),
            "There is no project called \"Nope\".");
}

TEST_F(SessionDiff, ACheckpointIsComparedWithEachFolderNow) {
  const stdfs::path tree = add_helper("h1");
  const stdfs::path gone = add_helper("h2");
  const Checkpoint c = create_checkpoint(*landing_, "Shop", "Before", false).value();
  // One entry for the checkout, then one for each helper in registry order; the indexes below rely
  // on this.
  ASSERT_EQ(c.entries.size(), 3u);
  // One line replaces two, hence 1 added and 2 removed for the helper's place.
  write_file(tree / "a.txt", "changed\n");
  sh_ok("git commit -qam later", tree);
  // The folder goes but branch h2 stays, so the entry must report the missing place and not a
  // missing branch.
  sh_ok("git worktree remove --force " + gone.string(), repo_);
  // Detaching keeps the same commit: the place has no branch now, but its head is equal and no
  // file differs.
  sh_ok("git checkout -q --detach", repo_);
  const std::string before = untouched_state(repo_);

  const auto places = diff_against_checkpoint(landing_->checkpoints->file, "Shop", c.id).value();
  EXPECT_EQ(untouched_state(repo_), before);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0].branch, "main");
  EXPECT_EQ(places[0].branch_now, std::nullopt);
  EXPECT_EQ(places[0].head_now, places[0].head);
  EXPECT_TRUE(places[0].files.empty());
  EXPECT_EQ(places[0].problem, std::nullopt);
  EXPECT_NE(places[1].head_now, places[1].head);
  EXPECT_EQ(places[1].files, (std::vector<DiffFile>{{"a.txt", "modified", 1, 2}}));
  EXPECT_EQ(std::pair(places[1].added, places[1].removed), std::pair(1u, 2u));
  EXPECT_EQ(places[2].problem, std::string(k_place_gone));
  EXPECT_EQ(places[2].branch_now, std::nullopt);

  // What the checkpoint recorded, branch and head, is still written for a vanished place; what
  // would be read from the folder now is null.
  EXPECT_EQ(json::write_text(places[2]),
            R"({"path":")" + gone.string() + R"(","kind":"worktree","branch":"h2","branchNow":null,"head":")" +
                *places[2].head + R"(","headNow":null,"files":[],"added":0,"removed":0,"problem":")" +
                std::string(k_place_gone) + R"("})");
  // A checkpoint is looked up by project and id together, so a valid id under another project
  // finds nothing.
  EXPECT_EQ(diff_against_checkpoint(landing_->checkpoints->file, "Other", c.id).error(),
            "There is no checkpoint " + c.id + " in \"Other\".");
}

}  // namespace
}  // namespace morvik::ide
