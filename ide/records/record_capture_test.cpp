/*
 * Runs record_capture against throwaway folders and checks what it leaves behind: the ledger text,
 * the git commit, the returned write and the event log. The cases that record go through the real
 * engine, while two refusal tests put a scripted one in its place to see whether it was started
 * and with which flags. A Desk holds the data folder, the event log and the path of the
 * repository, which a test has to fill before it records. The last two tests check the commit
 * message and the list of changed paths on their own.
 */
#include "ide/records/record_capture.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/repository_commits.hpp"
#include "ide/records/engine_runs_log.hpp"
#include "ide/records/record_commit.hpp"
#include "ide/records/records_reach.hpp"
#include "ide/records/records_test_support.hpp"

namespace morvik::ide {
namespace {

using kit_testing::canned_envelope;
using kit_testing::FixtureEngine;
using records_testing::make_brain_repository;
using records_testing::use_real_engine;

// Varies just the decision's words and its kind; the fixed product_said text comes back word for
// word in the flags expected by TheEnginesFlagsAndItsRefusals.
Capture words(std::string now, std::string about = "decision") {
  Capture c;
  c.about = std::move(about);
  c.product_said = "The product said two spaces.";
  c.now = std::move(now);
  c.why = "Everyone's editor does it.";
  return c;
}

// Members are initialised in the order declared, so dir has to come first: events and reach both
// build their paths from it, and reach also takes the finished event log.
struct Desk {
  testing::TempDir dir;
  std::shared_ptr<EventLog> events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
  RecordsReach reach{.data_folder = dir / "data", .events = events};  // no inbox, no session told
  explicit Desk(std::string_view person = R"({"name":"Ana","standing":"Lead"})") {
    testing::write_file(dir / "data" / "person.json", std::string(person));
  }
  std::filesystem::path repo() const { return dir / "repo"; }
};

// The arguments go through a shell, so quotes and && work, but the leading "git " covers just the
// first command of a chain.
std::string git(const std::filesystem::path& repo, const std::string& args) {
  return testing::sh_ok("git " + args, repo);
}

TEST(RecordCapture, RecordsThroughTheRealEngineAndCommitsExactlyTheRecordsFiles) {
  Desk desk;
  make_brain_repository(desk.repo());
  testing::write_file(desk.repo() / "notes.txt", "the person's own work\n");
  auto engine = use_real_engine();

  auto write = record_capture(desk.reach, desk.repo(), words("We indent with tabs."));
  ASSERT_TRUE(write) << write.error();
  EXPECT_EQ(write->id, "D-001");
  EXPECT_EQ(write->status, "locked");
  EXPECT_EQ(write->written, std::vector<std::string>{".ai/DECISIONS-LEDGER.md"});
  EXPECT_TRUE(write->theirs.empty());
  ASSERT_TRUE(write->commit);
  EXPECT_FALSE(write->uncommitted);
  EXPECT_TRUE(write->history);
  // rev-parse output ends in a newline and may abbreviate to another length, so it is cut to the
  // length of the returned hash before comparing.
  EXPECT_EQ(*write->commit, git(desk.repo(), "rev-parse --short HEAD").substr(0, write->commit->size()));
  EXPECT_NE(testing::read_file(desk.repo() / ".ai" / "DECISIONS-LEDGER.md").find("### D-001"), std::string::npos);
  // The empty format drops the commit header, which leaves nothing but the names of the files in
  // the commit.
  EXPECT_EQ(git(desk.repo(), "show --name-only --format= HEAD"), ".ai/DECISIONS-LEDGER.md\n");
  // The message itself ends without a newline; git stores it with one and log prints another after
  // it, hence the two at the end.
  EXPECT_EQ(git(desk.repo(), "log -1 --format=%B"),
            "Record D-001: We indent with tabs.\n\nRecorded by Ana through this repository's capture act, from the "
            "Morvik IDE.\nThis commit carries only the files the capture act wrote.\n\n");
  EXPECT_EQ(git(desk.repo(), "status --porcelain"), "?? notes.txt\n");
  const auto events = desk.events->recent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "recorded");
  EXPECT_EQ(events[0].summary, "D-001 kept in repo (in force): We indent with tabs.");
  EXPECT_EQ(events[0].by, "Ana");
  EXPECT_EQ(events[0].repository, desk.repo().string());

  // A second one while the person has their own change in the ledger: written, not committed.
  testing::write_file(desk.repo() / ".ai" / "DECISIONS-LEDGER.md",
                      testing::read_file(desk.repo() / ".ai" / "DECISIONS-LEDGER.md") + "\nA note of mine.\n");
  write = record_capture(desk.reach, desk.repo(), words("Lines stay under 100 characters.", "constraint"));
  ASSERT_TRUE(write) << write.error();
  EXPECT_EQ(write->id, "D-002");
  EXPECT_FALSE(write->commit);
  // The ledger was already dirty when this capture began, so its path is reported as the person's
  // and the commit is withheld.
  EXPECT_EQ(write->theirs, std::vector<std::string>{".ai/DECISIONS-LEDGER.md"});
  EXPECT_EQ(*write->uncommitted,
            ".ai/DECISIONS-LEDGER.md already had uncommitted changes that are not the record's, so committing the "
            "record would carry them too. The record is written in the checkout, uncommitted, and nothing else was "
            "touched.");
  EXPECT_EQ(desk.events->recent().back().kind, "record-uncommitted");
  EXPECT_TRUE(desk.events->recent().back().summary.starts_with(
      "NOT recorded in history: D-002 is written but not committed \u2014 .ai/DECISIONS-LEDGER.md already had"));
}

TEST(RecordCapture, ADetachedHeadOrAnOperationUnderWayLeavesTheRecordUncommitted) {
  struct Case {
    std::string label;
    std::string setup;
    std::string sentence;
  };
  // The merge and the rebase are imitated by the marks git leaves in .git, a MERGE_HEAD file and a
  // rebase-merge folder, so no conflicting branches have to be built.
  const Case cases[] = {
      {"detached", "git checkout -q --detach",
       "This checkout is not on a branch, where a commit could be lost, so the record is written and left "
       "uncommitted."},
      {"merge", "git rev-parse HEAD > .git/MERGE_HEAD",
       "a merge is under way in this checkout, so the record is written and left uncommitted until it finishes."},
      {"rebase", "mkdir .git/rebase-merge",
       "a rebase is under way in this checkout, so the record is written and left uncommitted until it finishes."},
  };
  auto engine = use_real_engine();
  for (const Case& c : cases) {
    // A new repository for each case, since the marks left by one setup and the ledger it wrote
    // would change the next result.
    Desk desk;
    make_brain_repository(desk.repo());
    testing::sh_ok(c.setup, desk.repo());
    // Read after the setup and before the capture, so that an equal hash afterwards shows that no
    // commit was made.
    const std::string head = git(desk.repo(), "rev-parse HEAD");
    auto write = record_capture(desk.reach, desk.repo(), words("We indent with tabs."));
    ASSERT_TRUE(write) << c.label << ": " << write.error();
    EXPECT_FALSE(write->commit) << c.label;
    EXPECT_EQ(write->uncommitted, c.sentence) << c.label;
    EXPECT_EQ(write->written, std::vector<std::string>{".ai/DECISIONS-LEDGER.md"}) << c.label;
    EXPECT_EQ(git(desk.repo(), "rev-parse HEAD"), head) << c.label;
    EXPECT_EQ(desk.events->recent().back().kind, "record-uncommitted") << c.label;
  }
}

TEST(RecordCapture, AFolderWithoutHistoryIsWrittenAndSaysSo) {
  Desk desk;
  // Only the ledger is written and git init is never run, which gives the engine a place to record
  // but leaves nothing to commit to.
  testing::write_file(desk.repo() / ".ai" / "DECISIONS-LEDGER.md",
                      "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n");
  auto engine = use_real_engine();
  auto write = record_capture(desk.reach, desk.repo(), words("We indent with tabs."));
  ASSERT_TRUE(write) << write.error();
  EXPECT_FALSE(write->history);
  EXPECT_EQ(write->uncommitted,
            "This folder is not a git repository, so the record is written but there is nothing to commit it to.");
  EXPECT_EQ(desk.events->recent().back().summary,
            "D-001 kept in repo (written, in a folder that keeps no history): We indent with tabs.");
  // An empty list of the person's files is left out of the JSON altogether, not written as an
  // empty array.
  EXPECT_EQ(json::write_text(*write).find("\"theirs\""), std::string::npos);

  // A path given with a trailing separator names the same folder.
  write = record_capture(desk.reach, desk.repo().string() + "/", words("Lines stay short."));
  ASSERT_TRUE(write) << write.error();
  EXPECT_EQ(desk.events->recent().back().summary,
            "D-002 kept in repo (written, in a folder that keeps no history): Lines stay short.");
}

TEST(RecordCapture, RefusesBeforeTheEngineWrites) {
  struct Case {
    std::string label;
    std::string person;
    std::string about;
    std::string error;
  };
  // The kind is matched exactly, with neither case folding nor trimming, so "Decision" and "
  // decision" are both refused.
  const Case cases[] = {
      {"no name", R"({"name":"","standing":"Lead"})", "decision",
       "Say who you are first: a recorded decision carries the name of the person who made it."},
      {"capital letter", R"({"name":"Ana"})", "Decision", "A record is of a decision or a constraint."},
      {"space before", R"({"name":"Ana"})", " decision", "A record is of a decision or a constraint."},
  };
  // This engine would leave a file beside itself and exit with 3; its empty argument list after
  // the loop shows that no case got as far as starting it.
  const FixtureEngine engine("echo ran > \"$(dirname \"$0\")/ran\"; exit 3");
  auto guard = engine.use();
  for (const Case& c : cases) {
    Desk desk(c.person);
    make_brain_repository(desk.repo());
    EXPECT_EQ(record_capture(desk.reach, desk.repo(), words("x", c.about)).error(), c.error) << c.label;
    EXPECT_TRUE(desk.events->recent().empty()) << c.label;
  }
  EXPECT_EQ(engine.args(), "");
  // Has the default person and a valid kind, so the absent brain is the one thing left to refuse.
  Desk no_brain;
  std::filesystem::create_directories(no_brain.repo());
  EXPECT_EQ(record_capture(no_brain.reach, no_brain.repo(), words("x")).error(),
            "This repository has no Morvik brain to record in.");
}

TEST(RecordCapture, TheEnginesFlagsAndItsRefusals) {
  // A name of three spaces gets past the check for an empty name and reaches the engine as an
  // empty --by value; with no standing given, --standing is left out.
  Desk desk(R"({"name":"   "})");
  make_brain_repository(desk.repo());
  set_engine_runs_log_path(desk.dir / "kit-in-use.jsonl");
  // The refusal's own reason is empty, so the error expected below falls back on the envelope's
  // summary, "Nothing was written."
  const auto engine = FixtureEngine::printing(
      canned_envelope("blocking", 1, "Nothing was written.",
                      R"({"kind":"capture","recorded":false,"refusal":{"code":"x","reason":""}})"),
      1);
  auto guard = engine.use();
  // The spaces around both texts must be gone from the arguments the engine receives.
  Capture c = words("  We indent with tabs.  ");
  c.why = " because ";
  EXPECT_EQ(record_capture(desk.reach, desk.repo(), c).error(), "Not recorded: Nothing was written.");
  EXPECT_EQ(engine.args(),
            "brain\ncapture\n--json\n--repo\n" + desk.repo().string() +
                "\n--timeout\n120\n--source\nstated\n--about\ndecision\n--product-said\nThe product said "
                "two spaces.\n--now\nWe indent with tabs.\n--by\n\n--why\nbecause\n");
  // A refused run is still noted in the runs log, as not ok, while the event log stays empty
  // because nothing was recorded.
  EXPECT_NE(testing::read_file(desk.dir / "kit-in-use.jsonl").find(R"("engine":"capture")"), std::string::npos);
  EXPECT_NE(testing::read_file(desk.dir / "kit-in-use.jsonl").find(R"("ok":false)"), std::string::npos);
  EXPECT_TRUE(desk.events->recent().empty());
}

TEST(RecordCapture, ALineAheadHoldingNumbersThisCheckoutLacksStopsTheRecord) {
  Desk desk;
  make_brain_repository(desk.repo());
  auto engine = use_real_engine();
  // D-001 is committed on this branch alone; after the return to main, the checkout's next free
  // number would be D-001 again, the clash the refusal prevents.
  git(desk.repo(), "checkout -q -b update-12-candidate");
  records_testing::engine_capture(desk.repo(),
                                  "--about decision --product-said x --now 'Tabs' --by Ana --standing Lead");
  git(desk.repo(), "commit -qam d1 && git checkout -q main");
  EXPECT_EQ(
      record_capture(desk.reach, desk.repo(), words("Spaces.")).error(),
      "Not recorded yet: repo's main is behind update-12-candidate (it holds D-001), so this decision would take a "
      "number that line already uses. Record it on the Update 12 line instead, or keep it for later and keep "
      "it again once that line has landed in main; your words stay on the card.");
}

TEST(RecordCommit, MessageSubject) {
  const std::string tail =
      "\n\nRecorded by Ana through this repository's capture act, from the Morvik IDE.\nThis commit carries only the "
      "files the capture act wrote.";
  const std::string sixty(60, 'a');
  struct Case {
    std::string now;
    std::string subject;
  };
  // The subject keeps the first line, up to 60 characters, and an ellipsis marks whatever was cut.
  // Characters are counted, not bytes: 59 letters and two é make 61 characters in 63 bytes, and
  // the cut leaves 60 characters in 61 bytes.
  const Case cases[] = {
      {sixty, sixty},
      {sixty + "b", sixty + "\u2026"},
      {"short\r\nsecond", "short\u2026"},
      {std::string(59, 'a') + "\u00e9\u00e9", std::string(59, 'a') + "\u00e9\u2026"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(record_commit_message("D-004", c.now, "Ana"), "Record D-004: " + c.subject + tail) << c.now;
}

TEST(RecordCommit, ChangedPathsSkipTheSourceOfARename) {
  testing::TempDir dir;
  testing::isolate_git();
  testing::make_repository(dir.path());
  // Gives one staged rename and one untracked file, both with a space in the name, which must come
  // back without quotes or escapes.
  testing::sh_ok("git mv README.md READ\\ ME.md && printf x > 'new file.txt'", dir.path());
  EXPECT_EQ(git_changed_paths(dir.path()), (std::vector<std::string>{"READ ME.md", "new file.txt"}));
  // A folder that does not exist is an error, which callers can tell from an empty list of
  // changes.
  EXPECT_FALSE(git_changed_paths(dir / "absent"));
}

}  // namespace
}  // namespace morvik::ide
