// Machine care's acts on real git worktrees in a temporary folder: what is the program's own goes,
// and a worktree that became busy, gained a commit or a file git ignores between the look and the
// act stays, as do the person's checkout, the branches and everything a link points at outside.
#include "ide/machine/care_act.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

#include "ide/machine/machine_git_test_support.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/machine/worktree_survey.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "testsupport/mounted.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// Each test owns one of these: a real pushed repository from the rig, the `reach` through which
// the act sees sessions, jobs and the last look, and the inputs `in` of one call. A test arranges
// worktrees or folders, takes a look(), changes something, then calls act() and compares the
// answer with what is on disk.
struct CareActFixture : test::PushedRepositoryRig {
  std::shared_ptr<std::vector<Session>> sessions = std::make_shared<std::vector<Session>>();
  std::shared_ptr<MachineReach> reach = std::make_shared<MachineReach>();
  CareActInputs in;

  // Nothing here points at the computer's real state: jobs, temp folder and worktrees all lie
  // under the rig's own `dir`, and the list of the person's places is empty unless a test replaces
  // it. The temp folder is set in both `reach` and `in.look`, and the two must stay the same path.
  CareActFixture() {
    reach->worktree_folder = worktrees;
    // The lambda keeps the shared vector and copies it out at each call, so a session a test adds
    // or clears after construction is seen by the next act.
    reach->sessions = [s = sessions] { return *s; };
    reach->structured_helpers = [] { return std::vector<StructuredHelper>{}; };
    reach->jobs = std::make_shared<CareJobs>(dir / "jobs.json");
    reach->last_look = std::make_shared<LastCareLook>();
    reach->temp_folder = dir / "tmp";
    in.look.temp_folder = dir / "tmp";
    in.look.yours = [](const platform::EnvReader&, LookBudget&) { return std::vector<YoursPlace>{}; };
  }

  // A pushed helper worktree in the worktree folder, its git files aged two hours.
  stdfs::path add(const std::string& name) {
    // The push matters: a worktree is offered only when every commit is on origin, so a branch
    // that stayed local would be kept for that reason and hide the one under test.
    testing::sh_ok("git worktree add -q -b " + name + " ../worktrees/" + name + " && cd ../worktrees/" + name +
                       " && git push -q origin " + name,
                   repo);
    // Ageing comes last because the git commands above write fresh files. A test that commits or
    // changes something afterwards calls age() again for the same reason.
    age(name);
    return worktrees / name;
  }

  // A look as the care look takes it: the survey's findings kept for the act that follows.
  std::vector<WorktreeFinding> look() {
    // The survey is called directly with just the rig's worktree folder and repository, and a
    // deadline of 60 s so that a slow machine does not cut it short.
    SurveyInputs survey;
    survey.worktree_folder = worktrees;
    survey.repositories = {repo.string()};
    LookBudget budget;
    budget.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<WorktreeFinding> findings = survey_worktrees(survey, budget).findings;
    // This store is what ties a look to the act after it: clearing starts from these findings and
    // checks each again. Without it the act would not have the list the test has just asserted on.
    reach->last_look->store(findings);
    return findings;
  }

  // No asker stands for the person, which is why such answers begin "The person"; a CareAsker
  // stands for a helper's session. Empty `paths` means everything that qualifies.
  CareAnswer act(std::string act, std::string what, std::optional<CareAsker> asker = std::nullopt,
                 std::vector<std::string> paths = {}) {
    CareRequest request;
    request.act = std::move(act);
    request.what = std::move(what);
    request.paths = std::move(paths);
    return machine_care_act(reach, asker, request, in);
  }
};

// The calls share one job list, so their order is part of the test: the numbers mc-1 and mc-7
// below depend on which earlier calls opened a job.
TEST(CareAct, TheActAndItsTargetAreCheckedAndStatusReportsTheJobs) {
  CareActFixture f;
  // One request covers the lenient reading: surrounding blanks are trimmed, the 3 among the paths
  // is dropped rather than failing the request, and a card of only blanks counts as no card.
  const auto parsed = json::parse(R"({"act":" clear ","what":"temp ","paths":["a",3,"b"],"card":"  "})");
  ASSERT_TRUE(parsed);
  const CareRequest request = read_care_request(parsed->root());
  EXPECT_EQ(request.act, "clear");
  EXPECT_EQ(request.what, "temp");
  EXPECT_EQ(request.paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(request.card);
  // An `act` of the wrong type reads as if it were absent and falls back to "look", which changes
  // nothing on disk.
  EXPECT_EQ(read_care_request(json::parse(R"({"act":7})")->root()).act, "look");

  // Act names are matched with their case, so "Look" is refused although "look" exists. These
  // refusals come before any job is opened, as the status call below still finds none.
  EXPECT_EQ(f.act("Look", "").error(), "`act` is look, status, clear, stop, unload or ask, not Look.");
  EXPECT_EQ(f.act("clear", "disk").error(),
            "`what` is worktrees, releases, build-cache, temp, everything (those four) or npm-cache.");
  EXPECT_EQ(f.act("unload", "windows").error(), "`what` is screens.");
  EXPECT_EQ(*f.act("status", ""), "No machine-care act has run yet.");
  CareRequest status{"status", std::nullopt, "mc-7", {}, {}, std::nullopt};
  EXPECT_EQ(*machine_care_act(f.reach, std::nullopt, status, f.in),
            "There is no machine-care job mc-7 now; only the last 10 are kept. "
            "Each act is in the history as machine-care (read_history).");

  // The middle dot in the asker's name comes back as a colon: "Helper · tests" is reported as
  // "Helper: tests".
  const auto cleared = f.act("clear", "temp", CareAsker{"s-1", "Helper \u00b7 tests"});
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->starts_with("None of Morvik's own temp folders has sat an hour (0 newer kept)")) << *cleared;
  const std::string report = *f.act("status", "");
  EXPECT_TRUE(report.starts_with("mc-1 (clear temp, on Helper: tests's word) finished at ")) << report;
  EXPECT_NE(report.find(" s:\nNone of Morvik's own temp folders"), std::string::npos) << report;

  EXPECT_EQ(*f.act("stop", "others", CareAsker{"s-1", "Helper"}),
            "No build or preview tool Morvik did not start is left running; nothing was asked.");
  EXPECT_EQ(*f.act("stop", "leftovers"), "Nothing Morvik's work started is left running; nothing was stopped.");
  EXPECT_EQ(f.act("unload", "screens").error(), "There is no window to ask; nothing was let go of.");
  // The window's hook: a request it could not deliver lets go of nothing; a delivered one is the
  // asker's, for helpers quiet for 30 minutes, and its line is in the job.
  std::vector<std::pair<std::string, std::uint64_t>> asked;
  bool delivers = false;
  // The hook captures `asked` and `delivers` by reference, so setting `delivers` later changes
  // what the same hook answers without installing it again.
  f.reach->let_go->set([&](const LetGoRequest& r) {
    asked.emplace_back(r.by, r.quiet_minutes);
    return delivers;
  });
  EXPECT_EQ(f.act("unload", "screens").error(), "There is no window to ask; nothing was let go of.");
  delivers = true;
  EXPECT_EQ(*f.act("unload", "screens", CareAsker{"s-1", "Helper \u00b7 tests"}),
            "Asked the window to let go of the screens of ended helpers, and of helpers quiet for 30 minutes, that are "
            "not on screen. It logs what it let go of as machine-care (read_history). Each screen comes back, with its "
            "recent output, when opened.");
  // Two entries for three unload calls: the first ran before a hook was set, the second was
  // recorded though the hook answered false, and the third was delivered.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::uint64_t>>{{"The person", 30}, {"Helper: tests", 30}}));
  // With no id, find() gives the latest job, here the one opened by the delivered request.
  EXPECT_EQ(f.reach->jobs->find(std::nullopt)->lines,
            std::vector<std::string>{"Helper: tests asked the window to let go of the screens of ended helpers, and of "
                                     "helpers quiet for 30 minutes, that are not on screen."});

  (void)f.reach->jobs->start("clear temp", "the person's");
  // The job started just above is never finished, so it blocks this act. Its number is mc-7
  // because six acts took one before it: the temp clearing, the two stops and all three unloads,
  // including the two that failed. The refused names took none.
  const std::string busy = *f.act("clear", "worktrees");
  EXPECT_TRUE(busy.starts_with("Nothing new was started: mc-7 (clear temp, on the person's word, since ")) << busy;
  // An act turned away because another is running does not use up a number.
  EXPECT_FALSE(f.reach->jobs->find("mc-8"));
}

// Two rounds on the same four worktrees. In the first, each has a reason to stay, three of which
// arise only after the look; in the second, two of those reasons are taken away and just these
// worktrees go.
TEST(CareAct, ClearingWorktreesRemovesOnlyWhatIsStillTheProgramsOwnAtTheMomentOfRemoval) {
  CareActFixture f;
  testing::write_file(f.dir / "outside" / "keep.txt", "the person's\n");
  const stdfs::path done = f.add("helper-done");
  stdfs::create_directory_symlink(f.dir / "outside", done / "outside-link");
  const stdfs::path env = f.add("helper-env");
  const stdfs::path ahead = f.add("helper-ahead");
  const stdfs::path busy = f.add("helper-busy");
  std::vector<WorktreeFinding> findings = f.look();
  std::erase_if(findings, [](const WorktreeFinding& w) { return w.path.ends_with("helper-done"); });
  ASSERT_EQ(findings.size(), 3U) << "the link makes helper-done untracked, so it was kept by the look";

  // Between the look and the act: a .env appears, a commit is made, a session starts.
  testing::write_file(env / ".env", "TOKEN=mine\n");
  // An empty commit leaves the files clean, so the unpushed commit alone can keep this worktree.
  // The ageing after it stops freshly written git files from being another reason.
  testing::sh_ok("git commit -q --allow-empty -m later", ahead);
  f.age("helper-ahead");
  Session live;
  live.id = "s-9";
  // The session sits in a folder below the worktree, not at its root, so the check has to be for a
  // path inside the worktree rather than an equal one.
  live.cwd = (busy / "src").string();
  f.sessions->push_back(live);
  const std::string env_before = testing::read_file(env / ".env");

  const auto answer = f.act("clear", "worktrees");
  ASSERT_TRUE(answer) << answer.error();
  // Keeping everything is still a successful act: the answer leads with 0 MB and then gives a
  // reason for each worktree left.
  EXPECT_TRUE(answer->starts_with("0 MB freed from stopped helpers' worktrees")) << *answer;
  EXPECT_NE(answer->find("What qualified was read from the look just taken."), std::string::npos);
  EXPECT_NE(answer->find("Left " + env.string() + ": it holds files git ignores, which may be yours (.env)"),
            std::string::npos)
      << *answer;
  EXPECT_NE(answer->find("Left " + ahead.string() + ": 1 commit is not on origin"), std::string::npos) << *answer;
  EXPECT_NE(answer->find("Left " + busy.string() + ": a live session works in it now"), std::string::npos) << *answer;
  // Existence is checked apart from the answer's text, so a message saying "Left" cannot pass for
  // a worktree that was in fact removed.
  for (const stdfs::path& kept : {env, ahead, busy, done}) EXPECT_TRUE(stdfs::exists(kept)) << kept;
  EXPECT_EQ(testing::read_file(env / ".env"), env_before);
  EXPECT_EQ(testing::read_file(f.dir / "outside" / "keep.txt"), "the person's\n");
  EXPECT_TRUE(stdfs::exists(f.repo / ".git"));

  // Once the session has ended and the link is gone, helper-busy is offered and cleared, its branch kept.
  f.sessions->clear();
  stdfs::remove(done / "outside-link");
  f.age("helper-done");
  // A new look is needed because the act works from the stored findings: helper-done was not
  // offered by the first one, while its link was still there.
  const std::vector<WorktreeFinding> again = f.look();
  // The trailing slash on the first path is deliberate: "…/helper-busy/" must match the finding
  // "…/helper-busy", and the answer below names it without the slash.
  const auto gone = f.act("clear", "worktrees", std::nullopt, {busy.string() + "/", done.string()});
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_FALSE(stdfs::exists(busy)) << *gone;
  EXPECT_FALSE(stdfs::exists(done)) << *gone;
  EXPECT_NE(gone->find("The person cleared " + busy.string() + " (repo, branch helper-busy kept) — a stopped helper's"),
            std::string::npos)
      << *gone;
  // Git marks a branch checked out in another worktree with "+". The two plain spaces therefore
  // show that the branches survived and also that git no longer counts the worktrees as theirs.
  EXPECT_EQ(testing::sh_ok("git branch --list helper-busy helper-done", f.repo), "  helper-busy\n  helper-done\n");
  EXPECT_TRUE(stdfs::exists(env / ".env"));
  EXPECT_EQ(testing::read_file(f.dir / "outside" / "keep.txt"), "the person's\n");

  // A path that is not among the findings refuses the whole request with an error; it is not
  // skipped with a note.
  EXPECT_EQ(
      f.act("clear", "worktrees", std::nullopt, {(f.dir / "elsewhere").string()}).error(),
      (f.dir / "elsewhere").string() +
          " is not among the stopped helpers' worktrees that can be cleared now; look again for the current list.");
  EXPECT_TRUE(
      f.act("clear", "releases")->starts_with("No superseded release folders qualify now; nothing was cleared."));
}

// Git sees nothing in a mounted folder that holds only folders, so the look offers the worktree;
// the act keeps it without removing anything of it, since git's removal would delete across the
// mount. A link git tracks goes as a link.
TEST(CareAct, AWorktreeHoldingAMountStaysWholeAndATrackedLinkGoesAsALink) {
  CareActFixture f;
  testing::write_file(f.dir / "outside" / "keep.txt", "the person's\n");
  stdfs::create_directories(f.dir / "person" / "projects" / "empty");
  // The link is committed and pushed, so git sees a clean worktree and the look offers it. This is
  // the opposite of the untracked link in the test before, which kept its worktree.
  const stdfs::path linked = f.add("helper-link");
  stdfs::create_directory_symlink(f.dir / "outside", linked / "outside-link");
  testing::sh_ok("git add outside-link && git commit -qm link && git push -q origin helper-link", linked);
  f.age("helper-link");
  const stdfs::path bound = f.add("helper-bound");
  const stdfs::path scratch = f.add("helper-tmpfs");
  stdfs::create_directories(bound / "mnt");
  stdfs::create_directories(scratch / "cache");
  // Both mounts are declared after the fixture and so are destroyed before it, while the folders
  // they sit on still belong to the rig.
  testing::Mounted bind(f.dir / "person", bound / "mnt", true);
  testing::Mounted tmpfs({}, scratch / "cache", false);
  // Mounting needs rights that an ordinary test run may not have, so a refusal skips the test
  // instead of failing it.
  if (!bind.ok() || !tmpfs.ok()) GTEST_SKIP() << "this process may not mount";
  // Made after the mount so that it lies in the mounted file system. Made earlier, it would be
  // hidden under the mount and the check at the end would look at something else.
  stdfs::create_directories(scratch / "cache" / "objects");

  std::vector<std::string> offered;
  for (const WorktreeFinding& w : f.look()) offered.push_back(w.path);
  // Sorted so that the comparison does not rest on the order the survey returns; by name,
  // helper-bound comes before helper-link and helper-tmpfs.
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::string>{bound.string(), linked.string(), scratch.string()}));

  const auto answer = f.act("clear", "worktrees");
  ASSERT_TRUE(answer) << answer.error();
  for (const auto& [worktree, mount] : {std::pair{bound, bound / "mnt"}, std::pair{scratch, scratch / "cache"}})
    EXPECT_NE(answer->find("Left " + worktree.string() + ": " + mount.string() +
                           " is a mount point of another file system, which is never crossed, so it was kept"),
              std::string::npos)
        << *answer;
  EXPECT_TRUE(stdfs::exists(f.dir / "person" / "projects" / "empty"));
  EXPECT_TRUE(stdfs::exists(scratch / "cache" / "objects"));
  // The mount surviving is not enough: a removal that stopped at the mount could already have
  // taken the files around it. These two at the worktree's root show that nothing was begun.
  for (const stdfs::path& kept : {bound, scratch}) {
    EXPECT_TRUE(stdfs::exists(kept / ".git")) << kept;
    EXPECT_TRUE(stdfs::exists(kept / ".gitignore")) << kept;
  }
  EXPECT_FALSE(stdfs::exists(linked)) << *answer;
  EXPECT_EQ(testing::read_file(f.dir / "outside" / "keep.txt"), "the person's\n");
}

// Where a worktree's build files go only cargo can say: a cargo that does not answer keeps the
// worktree whole, one that answers without naming a build folder lets it go with no build cache.
TEST(CareAct, AWorktreeWhoseCargoDoesNotAnswerStaysAndOneNamingNoBuildFolderGoes) {
  CareActFixture f;
  const stdfs::path stalled = f.add("helper-stalled");
  const stdfs::path plain = f.add("helper-plain");
  // A Cargo.toml gives the act a reason to ask cargo about the worktree. It is pushed, then aged,
  // so that the worktree still qualifies.
  for (const stdfs::path& w : {stalled, plain}) {
    testing::write_file(w / "Cargo.toml", "[package]\nname = \"x\"\nversion = \"0.1.0\"\n");
    testing::sh_ok("git add Cargo.toml && git commit -qm cargo && git push -q origin HEAD", w);
    f.age(w.filename().string());
  }
  testing::TempDir bin;
  testing::write_file(bin / "cargo",
                      "#!/bin/sh\ncase \"$*\" in *helper-stalled*) exec sleep 30;; esac\necho '{\"packages\":[]}'\n");
  stdfs::permissions(bin / "cargo", stdfs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
  ASSERT_EQ(f.look().size(), 2U);
  // The stalled cargo alone uses up 10 s of the act, so the wait is set well above that.
  f.in.wait = std::chrono::seconds(60);
  const auto answer = f.act("clear", "worktrees");
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_NE(answer->find("Left " + stalled.string() +
                         ": cargo could not say where its build files are (cargo: it did not answer within 10 s, so "
                         "it was stopped)"),
            std::string::npos)
      << *answer;
  EXPECT_TRUE(stdfs::exists(stalled / "Cargo.toml"));
  EXPECT_NE(answer->find("The person cleared " + plain.string() + " (repo, branch helper-plain kept)"),
            std::string::npos)
      << *answer;
  EXPECT_NE(answer->find("its build cache 0 MB."), std::string::npos) << *answer;
  EXPECT_FALSE(stdfs::exists(plain));
}

// The program killed while it clears a worktree: after the restart the job shows as interrupted
// with the worktree it had begun on, and a look afresh offers that worktree only when it is whole.
TEST(CareAct, AClearKilledMidwayIsShownAsInterruptedAndTheNextLookIsRight) {
  CareActFixture f;
  const stdfs::path big = f.add("helper-big");
  // 30 folders of 100 files give 3000 files, so that the removal lasts long enough to be killed
  // partway.
  testing::sh_ok(
      "for d in $(seq 1 30); do mkdir d$d; for n in $(seq 1 100); do echo $n > d$d/f$n; done; done && "
      "git add . && git commit -qm many && git push -q origin helper-big",
      big);
  f.age("helper-big");
  ASSERT_EQ(f.look().size(), 1U);

  // The look has to come before the fork: the child inherits the stored findings in its copy of
  // memory. After that the two processes share only what is on disk, which is how the parent
  // follows the job.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit. A normal return would run the fixture's cleanup and the
  // rest of the test program in a second process, on the same folders.
  if (child == 0) {
    (void)f.act("clear", "worktrees");
    ::_exit(0);
  }
  const stdfs::path jobs_file = f.dir / "jobs.json";
  // Before it begins, the act asks git again about the worktree, which a loaded machine can take
  // seconds over; it is looked for often, to kill it soon after.
  bool began = false;
  // Polls each millisecond for at most 60 s. A jobs file that does not exist yet just means "not
  // begun", which is why the existence check takes an error code instead of throwing.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !began && std::chrono::steady_clock::now() < until;) {
    std::error_code ec;
    began = stdfs::exists(jobs_file, ec) && testing::read_file(jobs_file).find("began clearing") != std::string::npos;
    if (!began) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  // The child is killed and reaped before `began` is asserted, so a run that never saw the line
  // does not leave it behind.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(began);
  // A git the program had started finishes on its own; the look waits for it.
  for (int i = 0; i < 2000; ++i) {
    // Killing the child does not kill a git it had started, and a look taken while that git still
    // deletes would see a moving state. At most 2000 rounds with 5 ms pauses, about 10 s of
    // waiting; a process whose command line cannot be read counts as unrelated.
    const auto table = platform::list_processes();
    if (std::ranges::none_of(table, [&](const platform::ProcessRecord& p) {
          const auto line = platform::process_image_path(p.pid).command_line;
          return line && line->find(big.string()) != std::string::npos;
        }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // A second CareJobs on the same file plays the restart: what it shows can only have come from
  // what the killed process had written.
  CareJobs after(jobs_file);
  const auto shown = after.shown();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->failed);
  EXPECT_EQ(shown->outcome, std::string(k_interrupted_outcome));
  EXPECT_NE(std::ranges::find(shown->lines, "The person began clearing " + big.string()), shown->lines.end())
      << testing::read_file(jobs_file);

  SurveyInputs survey;
  survey.worktree_folder = f.worktrees;
  survey.repositories = {f.repo.string()};
  LookBudget budget;
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const WorktreeSurvey look = survey_worktrees(survey, budget);
  // The kill can land anywhere, so every end state is allowed as long as it is reported rightly.
  // Offered means git finds no missing or changed file; not offered but with its .git still there
  // means it is listed among the kept with a reason; with .git gone, only the branch is left to
  // check.
  if (!look.findings.empty()) {
    ASSERT_EQ(look.findings.size(), 1U);
    EXPECT_EQ(look.findings[0].path, big.string());
    EXPECT_EQ(testing::sh_ok("git status --porcelain", big), "") << "offered again only when whole";
  } else if (stdfs::exists(big / ".git")) {
    EXPECT_TRUE(std::ranges::any_of(look.kept, [](const std::string& k) { return k.starts_with("helper-big: "); }))
        << testing::sh_ok("git status --porcelain | head -3", big);
  }
  // The format prints the bare name, without the marker that depends on whether git still lists
  // the worktree, so one expected text fits every end state.
  EXPECT_EQ(testing::sh_ok("git branch --list --format='%(refname:short)' helper-big", f.repo), "helper-big\n");
}

// Each folder stands for one rule: old goes, held is a running process's working folder, new was
// just written, busy has a fresh file deep inside, the bare name lacks the dash and ending, and
// the two marked ones carry a process's mark.
TEST(CareAct, ClearingTempTakesTheOldOwnFoldersAndLeavesLinkTargetsAndOtherNames) {
  CareActFixture f;
  const stdfs::path temp = f.dir / "tmp";
  testing::write_file(f.dir / "outside" / "keep.txt", "kept\n");
  testing::write_file(temp / "morvik-ide-old" / "cache.bin", std::string(2048, 'x'));
  stdfs::create_directory_symlink(f.dir / "outside", temp / "morvik-ide-old" / "to-outside");
  testing::write_file(temp / "morvik-ide-held" / "log.txt", "x");
  testing::write_file(temp / "morvik-ide-new" / "x", "x");
  testing::write_file(temp / "morvik-ide" / "x", "x");
  // Old folders hold nothing touched within the hour either; one written into seconds ago, deep
  // below folders of old times, is kept.
  testing::write_file(temp / "morvik-ide-busy" / "run" / "now.log", "x");
  // `-h` ages the link itself and not what it points at. run/now.log is left out on purpose: its
  // folders look two hours old, so only a check of the files inside can keep morvik-ide-busy.
  testing::sh_ok(
      "touch -h -d '2 hours ago' morvik-ide-old/to-outside morvik-ide-old/cache.bin morvik-ide-old morvik-ide "
      "morvik-ide-held/log.txt morvik-ide-held morvik-ide-busy/run morvik-ide-busy",
      temp);
  // Another run of the program still working in its own old folder.
  auto holder = platform::spawn({.program = "/bin/sleep", .args = {"600"}, .cwd = temp / "morvik-ide-held"});
  ASSERT_TRUE(holder);
  // A folder whose name carries the mark of a process still running, and one of a process that ended.
  const auto marked = [&](std::uint32_t pid, std::uint64_t started) {
    const std::string name = "morvik-ide-test-" + std::to_string(pid) + "-" + std::to_string(started) + "-a1b2c3";
    testing::write_file(temp / name / "x", "x");
    testing::sh_ok("touch -d '2 hours ago' " + name + "/x " + name, temp);
    return temp / name;
  };
  const auto running = platform::read_process(static_cast<std::uint32_t>(holder->pid()));
  ASSERT_TRUE(running);
  const stdfs::path marked_live = marked(running->pid, running->started);
  // The same id with a start time one higher stands for an ended process whose number was given
  // out again, so comparing the id alone would wrongly keep this folder.
  const stdfs::path marked_ended = marked(running->pid, running->started + 1);

  const auto answer = f.act("clear", "temp");
  ASSERT_TRUE(answer) << answer.error();
  // The two cleared are morvik-ide-old and the ended process's folder; the two in use are
  // morvik-ide-held and the live process's. The new and the busy folder are not in either count,
  // and the few kilobytes removed round to 0 MB.
  EXPECT_TRUE(
      answer->starts_with("The person cleared 2 of Morvik's own temp folders (named morvik-ide-\u2026, "
                          "untouched for an hour: its tests', checks' and updater's), 0 MB freed; 2 in use were left."))
      << *answer;
  EXPECT_FALSE(stdfs::exists(temp / "morvik-ide-old"));
  EXPECT_TRUE(stdfs::exists(temp / "morvik-ide-new"));
  EXPECT_EQ(testing::read_file(temp / "morvik-ide-busy" / "run" / "now.log"), "x");
  EXPECT_TRUE(stdfs::exists(temp / "morvik-ide-held" / "log.txt"));
  EXPECT_TRUE(stdfs::exists(marked_live / "x"));
  EXPECT_FALSE(stdfs::exists(marked_ended));
  (void)holder->signal(SIGKILL);
  EXPECT_TRUE(stdfs::exists(temp / "morvik-ide"));
  EXPECT_EQ(testing::read_file(f.dir / "outside" / "keep.txt"), "kept\n");
  const CareJob job = *f.reach->jobs->find(std::nullopt);
  ASSERT_FALSE(job.lines.empty());
  EXPECT_TRUE(
      job.lines.front().starts_with("Before clearing " + (temp / "morvik-ide-old").string() + ", The person removed "))
      << job.lines.front();
  // The first 20 characters reach exactly through the count, "The person cleared 2", so the job's
  // outcome and the answer must agree on the number.
  EXPECT_EQ(job.outcome->substr(0, 20), answer->substr(0, 20));
}

// Sizes are in steps of 1024: 12582912 bytes are 12 MB and 1610612736 are 1.5 GB. With no size the
// part about history is left out altogether.
TEST(CareAct, TheScreensSummaryNamesWhoAskedAndTheHistoryFreed) {
  EXPECT_EQ(screens_let_go_summary("The Person", {"build"}, std::nullopt),
            "The window let go of 1 screen on the person's word: build.");
  EXPECT_EQ(screens_let_go_summary("Helper \u00b7 tests", {"a", "b"}, 12582912),
            "The window let go of 2 screens on Helper \u00b7 tests's word, about 12 MB of screen history: a, b.");
  EXPECT_EQ(screens_let_go_summary("x", {"a"}, 1610612736),
            "The window let go of 1 screen on x's word, about 1.5 GB of screen history: a.");
}

// Two looks are rendered: an empty one against the whole text, which fixes the wording for missing
// values, and a filled one by pieces. Pieces that span a line break also fix which line follows
// which.
TEST(CareLookText, TheLookReadsTopToBottomWithTheCallForEachFinding) {
  CareLook empty;
  EXPECT_EQ(look_text(empty),
            "Free disk for work: unknown. Free memory: unknown.\n"
            "Left running by Morvik's work: nothing.\n"
            "Cargo's build cache: nothing left behind by a removed worktree.\n"
            "npm's download cache: not found on this computer.\n"
            "The window's screens of ended and quiet helpers: machine_care with act unload and what screens lets go "
            "of those not on screen; each comes back, with its recent output, when opened.\n"
            "Never touched: running or unlanded worktrees and their build caches, anything a live session works in, "
            "the founder's own builds and installs (founder-\u2026), the installed app, the IDE's own windows.");

  CareLook look;
  // One below the floor of 20480 MB, so the warning appears; the last check sets exactly 20480 and
  // it is gone.
  look.free_disk_mb = 20479;
  look.free_memory_mb = 900;
  // The outcome has two lines, and just the first, "Not done: the disk", goes into the look.
  look.job = CareJob{"mc-2", "clear temp", "the person's", 1, 2, {}, "Not done: the disk\nmore", true};
  look.worktrees = {{"/w/helper-1", "/r", "b", "helper", 1536ull << 20, false, "clean"}};
  // Only vite may appear below. As the running processes could not be read, node, which is flagged
  // true, is left out of the list and of the total: 1 MB, not 3.
  look.leftovers = {{"7@1", 7, "node", 1, 1, 2 << 20, true, "a finished session's"},
                    {"8@1", 8, "vite", 1, 3, 1 << 20, false, "its starter ended"}};
  look.running_unread = "the table could not be read";
  look.orphans = {{"/c/build/aa/bb", {"/gone/a", "/gone/b"}, 5 << 20}};
  look.worktrees_kept = {"helper-2: a live session works in it"};
  const std::string text = look_text(look);
  for (const char* piece :
       {"Last act: mc-2 (clear temp, on the person's word): Not done: the disk\nFree disk for work: 20479 MB. Free "
        "memory: 900 MB.\n**Below the build floor (20480 MB).**",
        "Stopped helpers' worktrees, every commit on origin: 1, at least 1.5 GB — machine_care with act clear and what "
        "worktrees (paths to choose some):\n- /w/helper-1 (at least 1.5 GB): clean\n",
        "Left running: not looked at (the table could not be read).\nBuild and preview tools left running that Morvik "
        "did not start, 1 MB",
        "- vite (8@1, 3 processes, 1 MB): its starter ended\n", "Cargo's build cache: 1 entry left behind",
        "- /c/build/aa/bb (5 MB), from /gone/a, /gone/b\n",
        "own windows.\nWorktrees that stay (1):\n- helper-2: a live session works in it"})
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n---\n" << text;
  EXPECT_EQ(text.find("- node ("), std::string::npos) << "the system's own are not listed when unread";
  look.free_disk_mb = 20480;
  EXPECT_EQ(look_text(look).find("Below the build floor"), std::string::npos);
}

// An agent's acts on what is the person's reach them as cards; the card's tap is checked before
// anything is done, and a card for their own places never leads to clearing.
TEST(CareAct, AnAgentAsksThePersonThroughACardBeforeTouchingWhatIsTheirs) {
  CareActFixture f;
  std::map<std::string, TapCard> cards;
  // Stands in for the person's inbox: it numbers cards c-1, c-2 and so on, and files each question
  // without an answer, so the test decides when and how the person replies.
  f.reach->ask_person = [&](const CareAsker& asker, const std::string& question,
                            const std::string& answer) -> std::expected<std::string, std::string> {
    const std::string id = "c-" + std::to_string(cards.size() + 1);
    cards[id] = TapCard{asker.session, question, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_TRUE(answer == "Clear it" || answer == "OK") << answer;
    return id;
  };
  f.reach->find_card = [&](std::string_view id) -> std::optional<TapCard> {
    const auto found = cards.find(std::string(id));
    return found == cards.end() ? std::nullopt : std::optional(found->second);
  };
  testing::write_file(f.dir / "npm-cache" / "_cacache" / "x", std::string(100, 'x'));
  f.in.look.npm_cache = f.dir / "npm-cache";
  f.in.look.yours = [](const platform::EnvReader&, LookBudget&) {
    return std::vector<YoursPlace>{{"Downloads", "/home/ann/Downloads", 3ull << 30, true}};
  };
  const CareAsker helper{"s-4", "Helper"};

  // A helper's first call only asks. The cache file is checked right after it, since an answer
  // that merely says nothing was cleared would prove little.
  EXPECT_EQ(
      *f.act("clear", "npm-cache", helper),
      "Asked the person (c-1). Nothing is cleared until they answer \u201cClear it\u201d; their answer arrives in "
      "your input beginning with [from the person]. Then call machine_care with act clear, what npm-cache and "
      "card c-1.");
  EXPECT_TRUE(cards["c-1"].question.starts_with("Clear npm's download cache (0 MB)? It is yours, shared by every"));
  EXPECT_TRUE(stdfs::exists(f.dir / "npm-cache" / "_cacache" / "x"));

  CareRequest tapped{"clear", "npm-cache", std::nullopt, {}, {}, "c-1"};
  EXPECT_EQ(machine_care_act(f.reach, helper, tapped, f.in).error(),
            "The person has not answered c-1 yet; nothing was done.");
  // The wording is right but the card was put off, which refuses it. That is why the message below
  // quotes the same words on both sides.
  cards["c-1"].answer = "Clear it";
  cards["c-1"].answered_how = "later";
  EXPECT_EQ(machine_care_act(f.reach, helper, tapped, f.in).error(),
            "The person answered c-1 \u201cClear it\u201d, not \u201cClear it\u201d; nothing was done.");
  // Whose question it is gets checked before its answer, so another session learns only that the
  // card is not its own, not how the person replied.
  EXPECT_EQ(machine_care_act(f.reach, CareAsker{"s-5", "Other"}, tapped, f.in).error(),
            "c-1 is not your question \u201cClear npm's download cache\u2026\u201d.");
  EXPECT_TRUE(stdfs::exists(f.dir / "npm-cache" / "_cacache" / "x"));

  EXPECT_EQ(*f.act("ask", "yours", helper), "Told the person (c-2), listing each. Morvik never clears these.");
  EXPECT_EQ(cards["c-2"].question,
            "Space that is yours, if you want it back: Downloads at /home/ann/Downloads (3.0 GB). Morvik never clears "
            "these; only you can, with your own tools.");
  // With no helper asking there is nobody to send a card to, so the list is given back as the
  // answer.
  EXPECT_EQ(*f.act("ask", "yours"), "Yours, never cleared by Morvik: Downloads at /home/ann/Downloads (3.0 GB).");
}

}  // namespace
}  // namespace morvik::ide
