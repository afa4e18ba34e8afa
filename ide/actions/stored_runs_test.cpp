/*
 * Exercises the runs file through real saves and reads in temporary folders: its exact text, a
 * missing file, damaged records, the cap and a write that fails. The sample builders return the
 * same values at each call, so what is read back can be compared with a fresh copy of what was
 * saved.
 */
#include "ide/actions/stored_runs.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// Inside a test body `Run` names the test's own method.
using RecipeRun = Run;

// The first step leaves `arguments` out and so keeps the default object. The second has "page"
// before "b", so sorting the members would show up as a difference.
RecipeRun sample_stored_run(std::string id, RunState state = RunState::running) {
  RecipeRun run;
  run.id = std::move(id);
  run.recipe = {.name = "Start the website's helper",
                .about = "Starts the site.",
                .steps = {{.words = "Checkpoint the project", .action = "checkpoint.create"},
                          {.words = "Open it", .action = "preview.start", .arguments = {R"({"page":"/","b":1})"}}}};
  run.project = "Website";
  run.by = "Ada";
  run.state = state;
  run.started_at = 1700000000;
  return run;
}

// Between them the two runs cover both kinds of runner and both optional fields: the first has
// `waiting_on` but no `file`, the second the reverse.
std::vector<RecipeRun> two_stored_runs() {
  RecipeRun first = sample_stored_run("r1", RunState::waiting);
  first.at = 1;
  first.waiting_on = "q7";
  first.outcomes = {{.n = 1, .outcome = "done", .said = "Checkpointed “Website”.", .at = 1700000005}};
  first.said = "Step 2 waits for your answer.";
  RecipeRun second = sample_stored_run("r2", RunState::stopped);
  second.file = "/data/recipes/website-fabc9c0a/start.md";
  second.runner = SessionRunner{.id = "s-4", .label = "Build agent"};
  second.by = "Build agent";
  return {first, second};
}

std::string stored_runs_text(const std::filesystem::path& data) { return testing::read_file(runs_file(data)); }

TEST(StoredRuns, SavedRunsAreTheReviewedFileAndReadBackWhole) {
  testing::TempDir data;
  // `highest_number` is left at 0 here, because a save writes only the runs. The read finds r1 and
  // r2 again, hence "r3" as the next id.
  ASSERT_TRUE(save_runs(data.path(), {.runs = two_stored_runs()}));
  EXPECT_EQ(stored_runs_text(data.path()),
            testing::read_file(testing::source_dir() / "ide/actions/testdata/runs.golden.json"));
  const StoredRuns read = read_runs(data.path());
  EXPECT_EQ(read.runs, two_stored_runs());
  EXPECT_EQ(next_run_id(read), "r3");
  // A read without loss makes no copy aside.
  EXPECT_FALSE(std::filesystem::exists(data.path() / "recipes" / "runs.json.unreadable"));
}

TEST(StoredRuns, NoFileMeansNoRunsAndTheFirstNumber) {
  testing::TempDir data;
  EXPECT_TRUE(read_runs(data.path()).runs.empty());
  EXPECT_EQ(next_run_id(read_runs(data.path())), "r1");
  EXPECT_FALSE(find_stored_run(data.path(), "r1"));
}

TEST(StoredRuns, OneBadRecordCostsOnlyItselfAndItsNumberStaysTaken) {
  testing::TempDir data;
  std::vector<RecipeRun> runs = two_stored_runs();
  runs.push_back(sample_stored_run("r3"));
  ASSERT_TRUE(save_runs(data.path(), {.runs = runs}));
  std::string text = stored_runs_text(data.path());
  // The newest record names a state no run can have.
  const auto last_state = text.rfind("\"state\": \"running\"");
  ASSERT_NE(last_state, std::string::npos);
  // 18 is the length of the replaced text, name, colon, blank and word with their quotes. The
  // result is still valid JSON, so only the state makes the record unreadable.
  text.replace(last_state, 18, "\"state\": \"sleeping\"");
  testing::write_file(runs_file(data.path()), text);

  const StoredRuns read = read_runs(data.path());
  EXPECT_EQ(read.runs, two_stored_runs());
  EXPECT_EQ(next_run_id(read), "r4") << "r3 still names the run that could not be read";
  // The copy has to hold the damaged text exactly, including the record that was dropped.
  EXPECT_EQ(testing::read_file(data.path() / "recipes" / "runs.json.unreadable"), text);
  ASSERT_TRUE(find_stored_run(data.path(), "r2"));
  EXPECT_EQ(find_stored_run(data.path(), "r2")->by, "Build agent");
}

TEST(StoredRuns, ATruncatedFileKeepsTheRecordsWrittenBeforeTheCut) {
  testing::TempDir data;
  ASSERT_TRUE(save_runs(data.path(), {.runs = two_stored_runs()}));
  const std::string text = stored_runs_text(data.path());
  const std::vector<RecipeRun> all = two_stored_runs();
  // Cuts every 7 bytes, starting from an empty file, land in many different places of a record
  // without trying each length.
  for (std::size_t length = 0; length < text.size(); length += 7) {
    // Clears the copy aside left by the round before, so each cut starts from a folder of its own.
    std::filesystem::remove_all(data.path() / "recipes");
    testing::write_file(runs_file(data.path()), text.substr(0, length));
    const StoredRuns read = read_runs(data.path());
    ASSERT_LE(read.runs.size(), all.size()) << length;
    // What survives has to be the beginning of the saved list: whole runs in their order, none
    // half read.
    for (std::size_t i = 0; i < read.runs.size(); ++i) EXPECT_EQ(read.runs[i], all[i]) << length;
  }
}

TEST(StoredRuns, TheCapDropsTheOldestButNeverARunThatWaits) {
  struct Case {
    std::string_view label;
    RunState oldest;
    std::string first_kept;
  };
  // 61 runs are one over the cap, so one has to go. With r1 done it is r1 and the list starts at
  // r2; with r1 waiting it is r2 and the list still starts at r1.
  for (const Case& c :
       {Case{"oldest running", RunState::done, "r2"}, Case{"oldest waiting", RunState::waiting, "r1"}}) {
    testing::TempDir data;
    std::vector<RecipeRun> runs;
    for (int i = 1; i <= 61; ++i) runs.push_back(sample_stored_run("r" + std::to_string(i), RunState::done));
    runs[0].state = c.oldest;
    ASSERT_TRUE(save_runs(data.path(), {.runs = runs}));
    const StoredRuns read = read_runs(data.path());
    ASSERT_EQ(read.runs.size(), 60u) << c.label;
    EXPECT_EQ(read.runs.front().id, c.first_kept) << c.label;
    EXPECT_EQ(read.runs.back().id, "r61") << c.label;
    if (c.oldest == RunState::waiting) {
      EXPECT_FALSE(find_stored_run(data.path(), "r2")) << c.label;
    }
  }
}

TEST(StoredRuns, ASaveThatCannotWriteSaysWhereAndLeavesTheFile) {
  testing::TempDir data;
  // A plain file in the folder's place keeps the writer from creating runs.json below it, and the
  // error has to name that path.
  testing::write_file(data.path() / "recipes", "a file where the folder should be");
  const auto saved = save_runs(data.path(), {.runs = two_stored_runs()});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find((data.path() / "recipes").string()), std::string::npos) << saved.error();
}

}  // namespace
}  // namespace morvik::ide
