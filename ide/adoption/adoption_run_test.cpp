/*
 * Drives adoption from start to end against real repositories in temporary folders, mostly with
 * the built engine. Each test makes an AdoptionDesk, prepares a plan where one is needed, runs
 * adoption directly or through start_adoption, and then compares the record files, the assembled
 * state, the recorded events and git's own view of the repository. run_adoption answers nothing on
 * success, so EXPECT_FALSE around it means that the run went through.
 */
#include "ide/adoption/adoption_run.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/json/read.hpp"
#include "ide/adoption/adoption_commands.hpp"
#include "ide/adoption/adoption_folder.hpp"
#include "ide/adoption/adoption_stages.hpp"
#include "ide/events/event_log.hpp"
#include "ide/kit_cli/fixture_engine_test_support.hpp"
#include "ide/projects/projects_store.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// The engine has to be built before these tests run, as this path points into the build folder.
stdfs::path adoption_built_engine() { return testing::build_dir() / "engine" / "morvik"; }

// A data folder, an event log and a project holding the repository, with the real engine.
struct AdoptionDesk {
  // Members are initialised in this order and destroyed in reverse: repo is made from dir, and the
  // folder must outlast whatever still uses files in it.
  testing::TempDir dir;
  stdfs::path repo;
  std::shared_ptr<AdoptionReach> reach = std::make_shared<AdoptionReach>();
  kit_testing::ScopedEnv engine{"MORVIK_BIN", adoption_built_engine().string()};

  // With git false the desk holds a plain folder, for the case where there is no history to commit
  // to.
  explicit AdoptionDesk(bool git = true) : repo(dir / "shop") {
    testing::isolate_git();
    if (git)
      testing::make_repository(repo);
    else
      testing::write_file(repo / "README.md", "# shop\n");
    // Both files are committed below, so a later edit to either shows as the person's uncommitted
    // change. AGENTS.md is also the one agent file that the tests expect adoption to connect.
    testing::write_file(repo / "package.json", "{\"name\":\"shop\",\"scripts\":{\"dev\":\"vite\"}}\n");
    testing::write_file(repo / "AGENTS.md", "# Agents\n\nBe kind.\n");
    if (git) testing::sh_ok("git add -A && git commit -qm files", repo);
    reach->data_folder = dir / "data";
    reach->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
    // An empty registry, so no session counts as working in the checkout and start_adoption is not
    // held back by one.
    reach->sessions = std::make_shared<SessionRegistry>();
    Project project;
    project.name = "Shop";
    // Registering the repository in a project is what lets the commands accept its path; others
    // are refused as not part of any project.
    project.repositories.push_back(Repository{.path = repo.string(), .name = "shop"});
    reach->projects = std::make_shared<ProjectsStore>(dir / "data" / "projects.json",
                                                      ProjectsStore::Content(std::vector<Project>{project}));
  }

  stdfs::path folder() const { return adoption_state_path(reach->data_folder, repo); }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const Event& e : events_since(*reach->events, 0))
      if (e.kind == "adoption") out.push_back(e.summary);
    return out;
  }

  std::string git(std::string_view args) const { return testing::sh_ok("git " + std::string(args), repo); }
  // The newline is trimmed so that the id can be compared and placed inside a range such as
  // id..HEAD.
  std::string head() const {
    std::string id = git("rev-parse HEAD");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
  }
};

// The reference points into the given state, so it must be used while that state lives. A
// temporary state is fine within a single expression. An unknown id throws instead of passing as
// an empty stage.
const AdoptionStage& adoption_stage_of(const AdoptionState& s, std::string_view id) {
  for (const AdoptionStage& stage : s.stages)
    if (stage.id == id) return stage;
  throw std::logic_error("no stage");
}

TEST(AdoptionRun, ApprovedRunCommitsExactlyAdoptionsFilesAndReportsEachStage) {
  AdoptionDesk desk;
  // One untracked file and one changed tracked file stand for the person's own work, which the
  // commit must leave alone.
  testing::write_file(desk.repo / "notes.txt", "mine, uncommitted\n");
  testing::write_file(desk.repo / "README.md", "# fixture, edited by the person\n");

  AdoptionState fresh = read_adoption_state(*desk.reach, desk.repo);
  EXPECT_EQ(fresh.next, "Look at the repository: free, and nothing is written.");
  // No plan is stored yet, so the start is refused before the engine or the checkout is looked at.
  EXPECT_EQ(start_adoption(desk.reach, desk.repo, true).error(),
            "Look at the repository and its plan first: nothing is written before you have seen it.");

  auto prepared = prepare_adoption(*desk.reach, desk.repo.string());
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_TRUE(prepared->plan);
  EXPECT_FALSE(prepared->plan->adds.empty());
  EXPECT_EQ(prepared->plan->surfaces.size(), 1u);
  EXPECT_EQ(prepared->next, "Read the plan, then Start — or Not now, which changes nothing.");
  EXPECT_EQ(adoption_stage_of(*prepared, "plan").state, "done");
  // Taken before the start, so the commits that adoption adds can be counted from here.
  const std::string head_before = desk.head();

  std::string answered;
  // The callback keeps the approval sentence and agrees. Answering with an error here would end
  // the start before its thread begins.
  ASSERT_TRUE(
      start_adoption(desk.reach, desk.repo, true, [&](const std::string& text) -> std::expected<void, std::string> {
        answered = text;
        return {};
      }));
  EXPECT_EQ(answered,
            "Approved: adopting the Morvik kit in shop, with the agents connected. The IDE adds the brain's files now; "
            "the survey is the person's to start.");
  // The run is on its own thread, so the test polls for the verify record, for at most 600 times
  // 50 ms, which is 30 seconds.
  for (int i = 0; i < 600 && !read_verified(desk.folder()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The verify record is written while the run still holds its claim. Without this second wait the
  // state could still say that verify is running, and the sentence checked below would differ.
  for (int i = 0; i < 100 && adoption_in_progress(desk.folder()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const AdoptionState done = read_adoption_state(*desk.reach, desk.repo);
  ASSERT_TRUE(done.commit && done.commit->commit) << done.commit->uncommitted.value_or("no commit record");
  EXPECT_EQ(desk.git("rev-list --count " + head_before + "..HEAD"), "1\n");
  // The message and the file list come out together, so one text shows both what the commit says
  // and which files it carries.
  const std::string shown = desk.git("show --name-only --format=%B HEAD");
  EXPECT_TRUE(
      shown.starts_with("Adopt the Morvik kit (0.3.0)\n\nScaffolded from the Morvik IDE's own copy of the kit, "
                        "on the person's tap. This commit carries only the files adoption wrote.\n"))
      << shown;
  EXPECT_NE(shown.find("AGENTS.md\n"), std::string::npos);
  EXPECT_NE(shown.find("package.json\n"), std::string::npos);
  EXPECT_NE(shown.find(".ai/DECISIONS-LEDGER.md\n"), std::string::npos);
  EXPECT_EQ(shown.find("notes.txt"), std::string::npos);
  EXPECT_EQ(shown.find("README.md"), std::string::npos);
  // The person's own changes stay theirs: unstaged, uncommitted.
  EXPECT_EQ(desk.git("status --porcelain -- README.md notes.txt"), " M README.md\n?? notes.txt\n");
  EXPECT_EQ(testing::read_file(desk.repo / "README.md"), "# fixture, edited by the person\n");

  for (std::string_view id : {"scan", "plan", "scaffold", "wire", "commit"})
    EXPECT_EQ(adoption_stage_of(done, id).state, "done") << id;
  EXPECT_EQ(adoption_stage_of(done, "commit").detail, "committed as " + *done.commit->commit);
  EXPECT_EQ(done.next,
            "Start the survey when you are ready: your own agent maps the repository into the brain, at the cost "
            "shown.");
  // The order of the lines shows the order of the stages: the first comes from start_adoption
  // before its thread exists, the others from the run itself.
  const auto lines = desk.lines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "shop: adopting the Morvik kit, on the person's tap.");
  EXPECT_EQ(lines[1], "shop: Adding the brain's files, from the IDE's own copy of the kit.");
  EXPECT_TRUE(lines[2].starts_with("shop: Added ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("shop: Connecting your agents to the brain")) << lines[3];
  EXPECT_EQ(lines[4], "shop: Connected: AGENTS.md.");
  EXPECT_TRUE(lines[5].starts_with("shop: Committed exactly the ")) << lines[5];
  EXPECT_EQ(lines[6], "shop: Checking the brain with the kit's own guards.");
  EXPECT_EQ(lines[7], "shop: " + done.verify->summary);
  EXPECT_EQ(adoption_stage_of(done, "verify").detail, done.verify->summary);

  // A second run resumes: nothing is planted or committed twice.
  EXPECT_FALSE(run_adoption(*desk.reach, desk.repo, {}, true));
  EXPECT_EQ(desk.git("rev-list --count " + head_before + "..HEAD"), "1\n");
}

TEST(AdoptionRun, RefusesOrKeepsTheCommitBackWithItsSentence) {
  {  // a merge under way: nothing is written
    // Each block has a desk of its own, so a refusal in one leaves nothing behind for the next.
    AdoptionDesk desk;
    ASSERT_TRUE(prepare_adoption(*desk.reach, desk.repo.string()));
    // Git marks a merge under way with this file, so writing it by hand is enough to look like
    // one. The state taken afterwards does not include a change of the test's own making.
    testing::write_file(desk.repo / ".git" / "MERGE_HEAD", desk.head());
    const std::string before = testing::untouched_state(desk.repo);
    EXPECT_EQ(start_adoption(desk.reach, desk.repo, true).error(),
              "Nothing was written: a merge is under way in this checkout; adopt the kit when it has finished.");
    EXPECT_EQ(testing::untouched_state(desk.repo), before);
  }
  {  // a detached HEAD: the files stay uncommitted
    AdoptionDesk desk;
    ASSERT_TRUE(prepare_adoption(*desk.reach, desk.repo.string()));
    desk.git("checkout -q --detach");
    const std::string head = desk.head();
    // Calling run_adoption directly goes past start_adoption's checks and stays on this thread, so
    // nothing has to be waited for. The run succeeds even though the commit is held back.
    EXPECT_FALSE(run_adoption(*desk.reach, desk.repo, {}, true));
    EXPECT_EQ(desk.head(), head);
    // An empty list shows that nothing was left staged when the commit was held back.
    EXPECT_EQ(desk.git("diff --cached --name-only"), "");
    EXPECT_EQ(read_committed(desk.folder())->uncommitted,
              "This checkout is not on a branch, where a commit could be lost, so adoption's files are left "
              "uncommitted.");
    EXPECT_EQ(adoption_stage_of(read_adoption_state(*desk.reach, desk.repo), "commit").state, "skipped");
  }
  {  // the person's own change to package.json
    AdoptionDesk desk;
    ASSERT_TRUE(prepare_adoption(*desk.reach, desk.repo.string()));
    // The edit is made after the plan but before the run, in a file adoption changes too. A commit
    // of the whole file would carry the person's line, so none is made.
    testing::write_file(desk.repo / "package.json", "{\"name\":\"shop\",\"scripts\":{\"dev\":\"vite --open\"}}\n");
    const std::string head = desk.head();
    EXPECT_FALSE(run_adoption(*desk.reach, desk.repo, {}, false));
    EXPECT_EQ(desk.head(), head);
    EXPECT_EQ(desk.git("diff --cached --name-only"), "");
    EXPECT_EQ(read_committed(desk.folder())->uncommitted,
              "package.json already had uncommitted changes of yours, so committing would carry them too. "
              "Adoption's files are in the checkout, uncommitted, and nothing else was touched.");
    // The person's edit has to survive adoption's own change to the same file.
    EXPECT_NE(testing::read_file(desk.repo / "package.json").find("vite --open"), std::string::npos);
    EXPECT_EQ(adoption_stage_of(read_adoption_state(*desk.reach, desk.repo), "wire").detail,
              "you chose not to, this time");
  }
  {  // a folder without git: no commit stage at all
    AdoptionDesk desk(false);
    ASSERT_TRUE(prepare_adoption(*desk.reach, desk.repo.string()));
    EXPECT_FALSE(run_adoption(*desk.reach, desk.repo, {}, true));
    // No record is written when the commit stage does not run, so the “skipped” below is worked
    // out from the scan and not read from a file.
    EXPECT_FALSE(read_committed(desk.folder()));
    const AdoptionState s = read_adoption_state(*desk.reach, desk.repo);
    EXPECT_EQ(adoption_stage_of(s, "commit").state, "skipped");
    EXPECT_EQ(adoption_stage_of(s, "commit").detail, "a folder without history: nothing to commit to");
  }
}

TEST(AdoptionRun, PersonsEditAfterAdoptionWroteIsNeverCommitted) {
  AdoptionDesk desk;
  ASSERT_TRUE(prepare_adoption(*desk.reach, desk.repo.string()));
  const std::string head = desk.head();
  ASSERT_FALSE(run_adoption(*desk.reach, desk.repo, {}, true));
  // Take the commit back as if the program had stopped right before it, and let the person edit a
  // file adoption wrote: the resumed commit must not carry that edit.
  desk.git("reset -q " + head);
  // Without its record the commit stage runs again, while the records of the finished scaffold and
  // wire stages stay in place.
  std::filesystem::remove(desk.folder() / "commit.json");
  testing::write_file(desk.repo / "AGENTS.md", testing::read_file(desk.repo / "AGENTS.md") + "\nMy own line.\n");
  // A new file in the folder adoption fills, but not one it wrote. The last check shows that being
  // under .ai is not enough to be counted as adoption's.
  testing::write_file(desk.repo / ".ai" / "mine.md", "the person's own note\n");
  EXPECT_FALSE(run_adoption(*desk.reach, desk.repo, {}, true));
  EXPECT_EQ(desk.head(), head);
  EXPECT_EQ(desk.git("diff --cached --name-only"), "");
  const auto committed = read_committed(desk.folder());
  EXPECT_EQ(committed->uncommitted,
            "AGENTS.md changed after adoption wrote them, so committing would carry your changes too. Adoption's "
            "files are in the checkout, uncommitted, and nothing else was touched.");
  EXPECT_EQ(std::ranges::count(committed->written, std::string(".ai/mine.md")), 0);
}

TEST(AdoptionRun, CancelDuringWireLeavesTheStageAndResumeFinishes) {
  AdoptionDesk desk;
  ASSERT_TRUE(prepare_adoption(*desk.reach, desk.repo.string()));
  const auto marker = desk.dir / "wiring";
  // The engine's wire step starts a program of its own and waits for it.
  const auto pid = desk.dir / "pid";
  // For the wire step the script starts a long sleep, stores its process id, creates the marker
  // and waits; other calls go on to the built engine. The id is written before the marker, so once
  // the marker is there the id can be read.
  kit_testing::FixtureEngine sleepy("case \"$*\" in *'adopt --apply'*) sleep 60 & echo $! > '" + pid.string() +
                                    "'; touch '" + marker.string() + "'; wait;; esac\nexec '" +
                                    adoption_built_engine().string() + "' \"$@\"");
  auto use = sleepy.use();
  std::optional<std::string> end;
  // run_adoption blocks until it ends, so it gets a thread, and this one stays free to watch the
  // run and stop it.
  std::thread run([&] { end = run_adoption(*desk.reach, desk.repo, {}, true); });
  for (int i = 0; i < 1000 && !stdfs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(stdfs::exists(marker));
  // Read while the engine is held in the wire step, so the stage comes from the live handles and
  // not from a record.
  const AdoptionState working = read_adoption_state(*desk.reach, desk.repo);
  EXPECT_EQ(working.running, "wire");
  EXPECT_EQ(adoption_stage_of(working, "wire").state, "running");
  // Sets the stop flag in the run's own handles. The folder is still in the map at this point
  // because the wire step has not returned.
  adoption_in_progress(desk.folder())->stop->store(true);
  run.join();
  EXPECT_EQ(end, "cancelled");
  // The stop reached the whole job, the engine's own child too.
  const std::string sleeper = testing::read_file(pid);
  bool gone = false;
  // Polls for up to 200 times 10 ms, or 2 seconds. ps fails once the process is gone; a state
  // starting with Z is a process that has ended but has not been collected by its parent, which
  // counts as gone too.
  for (int i = 0; i < 200 && !gone; ++i) {
    const auto seen = testing::sh("ps -o stat= -p " + sleeper);
    gone = seen.status != 0 || seen.output.starts_with("Z");
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the engine's child " << sleeper << " still runs";
  // A stopped stage leaves no record of being finished, which is what makes the resumed run do it
  // again.
  EXPECT_FALSE(read_wired(desk.folder()));
  EXPECT_EQ(read_cancelled(desk.folder())->stage, "wire");
  const AdoptionState stopped = read_adoption_state(*desk.reach, desk.repo);
  EXPECT_EQ(adoption_stage_of(stopped, "wire").state, "stopped");
  EXPECT_EQ(stopped.next, "Stopped. Resume carries on from the last finished step; nothing is added twice.");
  EXPECT_EQ(desk.lines().back(),
            "shop: Adoption stopped at the person's word, in “wire”. What was finished is kept; resume carries on from "
            "there.");

  // Puts the built engine in place of the sleeping one, so the resumed run can get through the
  // wire step.
  kit_testing::ScopedEnv real("MORVIK_BIN", adoption_built_engine().string());
  const std::string head = desk.head();
  EXPECT_FALSE(run_adoption(*desk.reach, desk.repo, {}, true));
  // The next run clears the cancelled record as it starts, so a finished adoption no longer reads
  // as stopped.
  EXPECT_FALSE(read_cancelled(desk.folder()));
  EXPECT_TRUE(read_wired(desk.folder()));
  EXPECT_EQ(desk.git("rev-list --count " + head + "..HEAD"), "1\n");
}

TEST(AdoptionRun, ARunCutShortReadsAsStoppedThereAndResumes) {
  AdoptionDesk desk;
  ASSERT_TRUE(prepare_adoption(*desk.reach, desk.repo.string()));
  const std::string head = desk.head();
  // What a run killed with the program in the middle of planting leaves: the snapshot, half of
  // the kit's files, and the stage it was in.
  ASSERT_TRUE(write_record_text(desk.folder(), "before", prints_file_text(*changed_file_prints(desk.repo))));
  testing::sh_ok("'" + adoption_built_engine().string() + "' brain init --json --repo . >/dev/null", desk.repo);
  // Written by hand, because a run that ends in the normal way deletes this note itself. No run is
  // in the map, so the state takes it as one cut short in scaffold.
  ASSERT_TRUE(write_record(desk.folder(), "interrupted", Cancelled{.at = 1, .stage = "scaffold"}));
  const AdoptionState cut = read_adoption_state(*desk.reach, desk.repo);
  ASSERT_TRUE(cut.interrupted);
  EXPECT_EQ(adoption_stage_of(cut, "scaffold").state, "stopped");
  EXPECT_EQ(cut.next, "Stopped. Resume carries on from the last finished step; nothing is added twice.");

  EXPECT_FALSE(run_adoption(*desk.reach, desk.repo, {}, true));
  const auto committed = read_committed(desk.folder());
  // The files planted before the cut must still count as adoption's own, or the resumed run would
  // have to hold the commit back.
  ASSERT_TRUE(committed && committed->commit) << committed->uncommitted.value_or("");
  EXPECT_EQ(desk.git("rev-list --count " + head + "..HEAD"), "1\n");
  // The finished run has removed the note, so nothing is left to resume.
  EXPECT_FALSE(read_adoption_state(*desk.reach, desk.repo).interrupted);
}

// A run the engine refuses keeps its end for the person's view: the stage it stopped in reads
// "failed" with the run's own end text beside it, until the next run starts and goes through.
TEST(AdoptionRun, ARefusedRunKeepsItsStageAndReasonUntilTheNextRun) {
  AdoptionDesk desk;
  ASSERT_TRUE(prepare_adoption(*desk.reach, desk.repo.string()));
  // The file is written beneath this path, which makes the path a folder. The engine cannot then
  // write its journal there and refuses before it adds anything.
  const auto journal = desk.repo / "tools" / "brain" / ".init-journal.json";
  testing::write_file(journal / "notes.md", "a person's notes\n");
  const auto end = run_adoption(*desk.reach, desk.repo, {}, true);
  // Here a value is wanted: it is the end text, and the checks below expect the same text as the
  // stored reason.
  ASSERT_TRUE(end);
  EXPECT_TRUE(
      end->starts_with("The kit refused to scaffold, and wrote 0 file(s) before it did: Morvik could not "
                       "write this run's journal, tools/brain/.init-journal.json"))
      << *end;
  const AdoptionState refused = read_adoption_state(*desk.reach, desk.repo);
  ASSERT_TRUE(refused.failed);
  EXPECT_EQ(refused.failed->stage, "scaffold");
  EXPECT_EQ(refused.failed->reason, *end);
  EXPECT_EQ(adoption_stage_of(refused, "scaffold").state, "failed");
  // The failure belongs to the one stage it names. Stages after it were not reached and keep
  // waiting.
  EXPECT_EQ(adoption_stage_of(refused, "wire").state, "waiting");
  EXPECT_NE(json::write_text(refused).find(R"("failed":{"at":)"), std::string::npos);

  // With the folder out of the way the same call goes through, and the failed record is cleared
  // when that run starts.
  stdfs::remove_all(journal);
  EXPECT_FALSE(run_adoption(*desk.reach, desk.repo, {}, true));
  EXPECT_FALSE(read_failed(desk.folder()));
  const AdoptionState adopted = read_adoption_state(*desk.reach, desk.repo);
  EXPECT_FALSE(adopted.failed);
  EXPECT_EQ(adoption_stage_of(adopted, "scaffold").state, "done");
}

TEST(AdoptionCommands, RefuseWhatIsNotThePersonsOrNotAtWork) {
  AdoptionDesk desk;
  EXPECT_EQ(prepare_adoption(*desk.reach, "/nowhere/else").error(),
            "/nowhere/else is not part of any of your projects.");
  // A trailing slash is another spelling of the same folder and must still be recognised as the
  // person's repository.
  EXPECT_EQ(check_adoption(*desk.reach, desk.repo.string() + "/").has_value(), true);
  // Adoption has not run on this desk, so there is no decisions record for the agents to be
  // pointed at.
  EXPECT_EQ(adopt_preview(desk.repo, true).error(),
            desk.repo.string() + " keeps no decisions record yet, so there is nothing for its agents to read.");
}

// A record reads through 128 levels of nesting, the record's own object the first of them, in a
// value it passes over; one level deeper makes the file unreadable, and the record counts as absent.
TEST(AdoptionState, ARecordNested128LevelsReadsAndOneLevelDeeperIsAbsent) {
  testing::TempDir dir;
  for (const int levels : {127, 128, 129}) {
    // The record's own object is the first level, so the arrays make up the rest: for 128 levels
    // there are 127 opening brackets inside it. The three values stand just below, on and just
    // above the limit.
    const std::string note = std::string(levels - 1, '[') + std::string(levels - 1, ']');
    testing::write_file(dir / "scaffold.json",
                        R"({"at":1,"added":[],"changed":[],"exit":0,"said":[],"note":)" + note + "}\n");
    EXPECT_EQ(read_scaffolded(dir.path()).has_value(), levels <= 128) << levels;
  }
}

}  // namespace
}  // namespace morvik::ide

namespace morvik::ide {
namespace {

TEST(AdoptionConnect, ConnectsTheAgentsLaterAndCommitsOnlyWhatItWrote) {
  AdoptionDesk desk;
  ASSERT_TRUE(prepare_adoption(*desk.reach, desk.repo.string()));
  // Consent is withheld, so the brain's files are added while the agents stay unconnected, and the
  // wire record says so.
  ASSERT_FALSE(run_adoption(*desk.reach, desk.repo, {}, false));
  EXPECT_FALSE(read_wired(desk.folder())->consented);
  const std::string head = desk.head();
  // An untracked file of the person's, to show that the later commit picks its files and does not
  // sweep up the checkout.
  testing::write_file(desk.repo / "notes.txt", "mine\n");

  const auto surfaces = adopt_preview(desk.repo, true);
  ASSERT_TRUE(surfaces) << surfaces.error();
  ASSERT_EQ(surfaces->size(), 1u);
  EXPECT_EQ((*surfaces)[0].path, "AGENTS.md");
  EXPECT_TRUE((*surfaces)[0].exists);

  // Connecting later makes a commit of its own on top of the adoption commit, counted from the
  // head taken above.
  auto connected = connect_agents(*desk.reach, desk.repo.string());
  ASSERT_TRUE(connected) << connected.error();
  ASSERT_TRUE(connected->commit) << connected->uncommitted.value_or("");
  EXPECT_EQ(desk.git("rev-list --count " + head + "..HEAD"), "1\n");
  EXPECT_EQ(desk.git("log -1 --format=%s"), "Connect the agents to the Morvik brain\n");
  const std::string files = desk.git("show --name-only --format= HEAD");
  EXPECT_NE(files.find("AGENTS.md"), std::string::npos);
  EXPECT_EQ(files.find("notes.txt"), std::string::npos);
  // The wire record now says that consent was given and names the file, so the stage reads as done
  // where it was skipped before.
  const auto wired = read_wired(desk.folder());
  EXPECT_TRUE(wired->consented);
  EXPECT_EQ(wired->wrote, (std::vector<std::string>{"AGENTS.md"}));
  // Searching backwards from position 0 can match only at the start, so this checks how the line
  // begins and leaves its end open.
  EXPECT_EQ(desk.lines().back().rfind("shop: its agents read its decisions now: the kit's block is in ", 0), 0u);
}

}  // namespace
}  // namespace morvik::ide

namespace morvik::ide {
namespace {

TEST(AdoptionPrepare, AHostileRepositoryIsPlannedInBoundedTimeWithASentence) {
  AdoptionDesk desk;
  std::filesystem::remove(desk.repo / "package.json");
  // Opening a named pipe for reading waits until something writes to it, so reading this
  // package.json like an ordinary file would hang the plan.
  ASSERT_EQ(::mkfifo((desk.repo / "package.json").c_str(), 0644), 0);
  ::truncate((desk.repo / "AGENTS.md").c_str(), 200 << 20);
  // AGENTS.md has been stretched to 200 << 20 bytes, which is 209,715,200, and mostly holds zeros.
  // The plan must still succeed, with the trouble told as sentences in it and not as an error.
  auto prepared = prepare_adoption(*desk.reach, desk.repo.string());
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_TRUE(prepared->plan);
  // The pipe yields no scripts, so no commands are found.
  EXPECT_TRUE(prepared->scan->commands.empty());
  const auto& refused = prepared->plan->refused;
  // A refused write of the file, or the refusal to write through a link standing in its place.
  const auto names_package = [](const std::string& r) {
    return r.starts_with("Morvik did not write to package.json.") || r.starts_with("package.json is a symbolic link");
  };
  EXPECT_TRUE(std::ranges::any_of(refused, names_package))
      << (refused.empty() ? std::string("nothing refused") : refused.front());

  std::filesystem::remove(desk.repo / "package.json");
  // A link to a device that never reaches its end: reading until the end of the file would go on
  // without stopping.
  std::filesystem::create_symlink("/dev/zero", desk.repo / "package.json");
  prepared = prepare_adoption(*desk.reach, desk.repo.string());
  ASSERT_TRUE(prepared) << prepared.error();
  // Reads the list from the new result, because the reference taken earlier belonged to the plan
  // that has just been replaced.
  EXPECT_TRUE(std::ranges::any_of(prepared->plan->refused, names_package))
      << (prepared->plan->refused.empty() ? std::string("nothing refused") : prepared->plan->refused.front());
}

TEST(AdoptionState, EachStageReadsFromItsRecord) {
  AdoptionDesk desk;
  const auto folder = desk.folder();
  // Records are written by hand, without a run, so each state below follows from the files alone.
  ASSERT_TRUE(write_record(folder, "scaffold", Scaffolded{.at = 1, .added = {"a", "b"}}));
  struct Case {
    std::string_view what;
    Verified verify;
    std::string_view state;
  };
  // Covers the branches for a stored check. Severity alone does not decide: clean is done when
  // finished but waits otherwise, and unchecked waits with a placeholder left but is skipped
  // without one.
  const Case cases[] = {
      {"finished", {.severity = "clean", .finished = true, .summary = "s"}, "done"},
      {"clean with placeholders", {.severity = "clean", .placeholders = {".ai/X.md"}, .summary = "s"}, "waiting"},
      {"a note", {.severity = "note", .summary = "s"}, "failed"},
      {"unchecked with placeholders",
       {.severity = "unchecked", .placeholders = {".ai/X.md"}, .summary = "s"},
       "waiting"},
      {"attention", {.severity = "attention", .summary = "s"}, "failed"},
      {"unchecked", {.severity = "unchecked", .summary = "s"}, "skipped"},
  };
  for (const Case& c : cases) {
    // Each case replaces the same record, and the state is read afresh, so no case sees the one
    // before it.
    ASSERT_TRUE(write_record(folder, "verify", c.verify));
    const AdoptionState s = read_adoption_state(*desk.reach, desk.repo);
    EXPECT_EQ(adoption_stage_of(s, "verify").state, c.state) << c.what;
    EXPECT_EQ(adoption_stage_of(s, "verify").detail, "s") << c.what;
  }
  const AdoptionState s = read_adoption_state(*desk.reach, desk.repo);
  // The count comes from the two names in the record; neither file has to exist in the repository.
  EXPECT_EQ(adoption_stage_of(s, "scaffold").detail, "2 added");
  EXPECT_EQ(adoption_stage_of(s, "commit").state, "skipped");  // no scan: a folder without history
  EXPECT_EQ(json::write_text(s).rfind(R"({"path":)", 0), 0u);
}

}  // namespace
}  // namespace morvik::ide
