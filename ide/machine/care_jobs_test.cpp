// The machine-care job registry: one job at a time, the newest eleven kept, progress and times as
// the person reads them, and a job the program was killed in the middle of shown after the restart
// as interrupted, with the lines it had recorded.
#include "ide/machine/care_jobs.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "ide/events/event_log.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

std::string started_id(const std::variant<std::string, CareJob>& started) {
  return std::holds_alternative<std::string>(started) ? std::get<std::string>(started) : "";
}

TEST(CareJobs, OneJobRunsAtATimeAndTheNewestElevenAreKept) {
  CareJobs jobs;
  EXPECT_FALSE(jobs.shown());
  EXPECT_FALSE(jobs.find(std::nullopt));
  ASSERT_EQ(started_id(jobs.start("clear temp", "the person's")), "mc-1");
  const auto second = jobs.start("clear worktrees", "the person's");
  ASSERT_TRUE(std::holds_alternative<CareJob>(second));
  EXPECT_EQ(std::get<CareJob>(second).id, "mc-1");
  jobs.finish("mc-1", std::unexpected(std::string("the disk is gone")));
  EXPECT_EQ(jobs.find("mc-1")->outcome, "Not done: the disk is gone");
  EXPECT_TRUE(jobs.find("mc-1")->failed);
  for (int n = 2; n <= 12; ++n) {
    const std::string id = started_id(jobs.start("clear temp", "the person's"));
    ASSERT_EQ(id, "mc-" + std::to_string(n));
    jobs.finish(id, std::string("done"));
  }
  EXPECT_FALSE(jobs.find("mc-1"));
  EXPECT_TRUE(jobs.find("mc-2"));
  EXPECT_EQ(jobs.find(std::nullopt)->id, "mc-12");
  EXPECT_EQ(jobs.shown()->id, "mc-12");
}

TEST(CareJobs, LinesGoToTheJobUnderWayAndTheEventLogNamingTheAgent) {
  testing::TempDir dir;
  auto events = std::make_shared<EventLog>(dir / "events.jsonl");
  CareJobs jobs(std::nullopt, events);
  const CareAsker helper{"s-7", "Helper \u00b7 tests \u00b7 two"};
  EXPECT_EQ(care_actor(helper), "Helper: tests: two");
  EXPECT_EQ(care_by(helper), "Helper: tests: two's");
  EXPECT_EQ(care_by(std::nullopt), "the person's");
  const std::string id = started_id(jobs.start("clear temp", care_by(helper)));
  for (int n = 1; n <= 9; ++n) jobs.note(helper, "line " + std::to_string(n));
  const CareJob job = *jobs.find(id);
  EXPECT_EQ(job_progress_text(job.lines).substr(0, 35), "9 acts so far; the latest:\n- line 2");
  EXPECT_TRUE(job_progress_text(job.lines).ends_with("- line 9"));
  EXPECT_EQ(job_progress_text({"one"}), "1 act so far:\n- one");
  EXPECT_EQ(job_progress_text({}), "Nothing is done yet: it is still reading what qualifies.");
  jobs.finish(id, std::string("done"));
  jobs.note(std::nullopt, "after the end");
  EXPECT_EQ(jobs.find(id)->lines.size(), 9u);
  const std::vector<Event> recent = events->recent();
  ASSERT_EQ(recent.size(), 10u);
  EXPECT_EQ(recent.front().kind, "machine-care");
  EXPECT_EQ(recent.front().session, "s-7");
  EXPECT_EQ(recent.back().summary, "after the end");
  EXPECT_FALSE(recent.back().session);
  EXPECT_EQ(care_time_text(25509), "07:05:09 UTC");
  EXPECT_EQ(care_time_text(86400 + 59), "00:00:59 UTC");
}

// A child process starts a job, records a line and is killed before it finishes; the registry read
// afresh over the same file, as after a restart, shows the job interrupted and goes on numbering.
TEST(CareJobs, AJobKilledMidwayIsShownAfterTheRestartAsInterrupted) {
  testing::TempDir dir;
  const auto file = dir / "machine-care-jobs.json";
  {
    CareJobs before(file);
    before.finish(started_id(before.start("clear temp", "the person's")), std::string("Cleared."));
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CareJobs jobs(file);
    (void)jobs.start("clear worktrees", "the person's");
    jobs.note(std::nullopt, "The person began clearing /w/helper-1");
    ::raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  CareJobs after(file);
  const auto shown = after.shown();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->id, "mc-2");
  EXPECT_TRUE(shown->finished);
  EXPECT_TRUE(shown->failed);
  EXPECT_EQ(shown->outcome, std::string(k_interrupted_outcome));
  EXPECT_EQ(shown->lines, std::vector<std::string>{"The person began clearing /w/helper-1"});
  EXPECT_EQ(after.find("mc-1")->outcome, "Cleared.");
  EXPECT_EQ(started_id(after.start("clear temp", "the person's")), "mc-3");
  EXPECT_TRUE(CareJobs(file).find("mc-2")->failed);
}

}  // namespace
}  // namespace morvik::ide
