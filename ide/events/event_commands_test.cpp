// Reading the event log back: the events in memory by project and time, and the history read from
// seeded rotated files, with the person's reads of older history noted once.
#include "ide/events/event_commands.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/events/event_log_files.hpp"
#include "ide/events/events_context.hpp"
#include "ide/events/history_reads.hpp"
#include "ide/projects/projects_store.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

std::string event_line(std::uint64_t at, std::string_view extra = "") {
  return R"({"at":)" + std::to_string(at) + R"(,"kind":"note")" + std::string(extra) + R"(,"summary":"s"})" + "\n";
}

std::vector<std::uint64_t> times(const std::vector<Event>& events) {
  std::vector<std::uint64_t> out;
  for (const Event& e : events) out.push_back(e.at);
  return out;
}

TEST(EventCommands, HistoryReadsTheFilesWhoseSpanMeetsTheAskedOneAndNotesOlderReads) {
  testing::TempDir dir;
  const stdfs::path log = dir / "events.jsonl";
  std::vector<std::string> names;
  for (std::uint64_t first : {100, 200, 300}) {
    const stdfs::path rotated = next_event_log_path(log, first);
    testing::write_file(rotated, event_line(first) + event_line(first + 50));
    names.push_back(rotated.filename().string());
  }
  // The current file: a blank line, a line cut short and a carriage return are passed by or read.
  testing::write_file(log, event_line(400) + "\n  \n" + R"({"at":420,"kind":"no)" + "\n" +
                               event_line(450).substr(0, event_line(450).size() - 1) + "\r\n");
  ASSERT_EQ(event_log_files(log).size(), 3u);
  const stdfs::path reads = history_reads_path(log);

  EXPECT_EQ(times(events_history(log, 401, 1000)), (std::vector<std::uint64_t>{450}));
  EXPECT_EQ(times(events_history(log, 400, 1000)), (std::vector<std::uint64_t>{400, 450}));
  EXPECT_FALSE(stdfs::exists(reads)) << "the newest earlier file is not older history";
  EXPECT_TRUE(events_history(log, 1000, 100).empty());

  EXPECT_EQ(times(events_history(log, 150, 320)), (std::vector<std::uint64_t>{150, 200, 250, 300}));
  auto noted = read_history_reads(log);
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_EQ(noted[0].who, "the person");
  EXPECT_EQ(noted[0].how, "through the IDE");
  EXPECT_EQ(noted[0].files, (std::vector<std::string>{names[0], names[1]}));
  EXPECT_FALSE(noted[0].call);
  const std::string text = testing::read_file(reads);
  EXPECT_EQ(text.find("\"call\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("]}\n"));

  // Only the oldest file: still one read naming it alone.
  EXPECT_EQ(times(events_history(log, 0, 120)), (std::vector<std::uint64_t>{100}));
  EXPECT_EQ(read_history_reads(log).back().files, (std::vector<std::string>{names[0]}));
}

TEST(EventCommands, AHistoryAnswerIsBoundedAndKeepsTheNewest) {
  testing::TempDir dir;
  const stdfs::path log = dir / "events.jsonl";
  std::string text;
  for (std::uint64_t at = 1; at <= k_history_answer_limit + 5; ++at) text += event_line(at);
  testing::write_file(log, text);
  const auto events = events_history(log, 0, 1'000'000);
  ASSERT_EQ(events.size(), k_history_answer_limit);
  EXPECT_EQ(events.front().at, 6u);
  EXPECT_EQ(events.back().at, k_history_answer_limit + 5);
}

TEST(EventCommands, TheReadsFileKeepsTheNewestThousandAndSetsAsideWhatItCannotRead) {
  testing::TempDir dir;
  const stdfs::path log = dir / "events.jsonl";
  std::vector<HistoryRead> many;
  for (std::uint64_t i = 0; i < 1003; ++i) many.push_back({i, "w", "h", {"f"}, "c" + std::to_string(i)});
  append_history_reads(log, many);
  auto kept = read_history_reads(log);
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.front().at, 3u);
  EXPECT_EQ(kept.back().call, "c1002");

  testing::write_file(history_reads_path(log), "\xff\n");
  append_history_reads(log, {HistoryRead{1, "w", "h", {"f"}, {}}});
  EXPECT_EQ(testing::read_file(dir / "events-reads.jsonl.unreadable"), "\xff\n");
  EXPECT_EQ(read_history_reads(log).size(), 1u);
}

TEST(EventCommands, TheListAnswersMemoryByProjectNameOrRepository) {
  testing::TempDir dir;
  auto log = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
  auto projects = std::make_shared<ProjectsStore>(
      dir / "data" / "projects.json",
      std::vector<Project>{Project{.name = "Shop", .repositories = {{.path = "/src/shop", .name = "shop"}}}});
  EventsContext events{.log = log};
  events.project_repositories =
      [projects](std::string_view name) -> std::expected<std::vector<std::string>, std::string> {
    auto project = find_project(projects.get(), name);
    if (!project) return std::unexpected(project.error());
    return std::vector<std::string>{project->repositories[0].path};
  };
  const auto at = [](std::uint64_t t, Event e) {
    e.at = t;
    return e;
  };
  log->record(at(10, event_with_project(new_event("a", "one"), "Shop")));
  log->record(at(20, event_with_repository(new_event("b", "two"), "/src/shop/")));
  log->record(at(30, event_with_repository(new_event("c", "three"), "/src/Shop")));
  log->record(at(40, event_with_project(new_event("d", "four"), "Blog")));
  // Another project's event in one of this project's repositories belongs to both.
  log->record(at(50, event_with_repository(event_with_project(new_event("e", "five"), "Blog"), "/src/shop")));

  EXPECT_EQ(times(events_list(events, std::nullopt, 0)->events), (std::vector<std::uint64_t>{10, 20, 30, 40, 50}));
  EXPECT_EQ(times(events_list(events, std::string("Shop"), 20)->events), (std::vector<std::uint64_t>{20, 50}));
  auto answer = events_list(events, std::string("Shop"), 0);
  EXPECT_EQ(times(answer->events), (std::vector<std::uint64_t>{10, 20, 50}));
  EXPECT_EQ(answer->file, (dir / "data" / "events.jsonl").string());
  EXPECT_FALSE(answer->problem);
  EXPECT_EQ(events_list(events, std::string("shop"), 0).error(), "There is no project called \"shop\".");
}

// Every kind of event reads as one sentence that names its subject once, whichever of label and
// `by` the writer set beside a summary that already names it; a summary that does not name its
// subject is led by it.
TEST(EventCommands, EachKindOfEventReadsAsOneSentenceNamingItsSubjectOnce) {
  struct Case {
    const char* kind;
    std::optional<std::string> label;
    std::optional<std::string> by;
    const char* summary;
    const char* sentence;
  };
  const std::string shell = "Shell \u00b7 shop";
  const std::string claude = "Claude Code \u00b7 repo";
  const Case cases[] = {
      {"session-started",
       shell,
       {},
       "Shell \u00b7 shop started in /src/shop.",
       "Shell \u00b7 shop started in /src/shop."},
      {"session-ended",
       shell,
       {},
       "Shell \u00b7 shop ended with exit code 137.",
       "Shell \u00b7 shop ended with exit code 137."},
      {"project-changed",
       {},
       "the person",
       "the person added shop in Shop, by hand.",
       "the person added shop in Shop, by hand."},
      {"project-changed", claude, "Ana", "Ana added api in Shop, approving Claude Code \u00b7 repo's proposal.",
       "Ana added api in Shop, approving Claude Code \u00b7 repo's proposal."},
      {"acted",
       {},
       "Ana",
       "Ana: Add a folder or a GitHub repository \u2014 done by hand.",
       "Ana: Add a folder or a GitHub repository \u2014 done by hand."},
      {"acted",
       {},
       {},
       "you: Start a new project \u2014 done by hand.",
       "you: Start a new project \u2014 done by hand."},
      {"answered",
       claude,
       {},
       "Claude Code \u00b7 repo's question settled: Yes",
       "Claude Code \u00b7 repo's question settled: Yes"},
      {"agent-waiting",
       claude,
       {},
       "Claude Code \u00b7 repo finished its step and is waiting.",
       "Claude Code \u00b7 repo finished its step and is waiting."},
      {"after-menu",
       claude,
       {},
       "Claude Code \u00b7 repo: its start-up menu was answered from its card.",
       "Claude Code \u00b7 repo: its start-up menu was answered from its card."},
      {"checkpoint", {}, {}, "Shop checkpointed: before the cart.", "Shop checkpointed: before the cart."},
      {"machine-care",
       {},
       {},
       "The window let go of 1 screen on the person's word: s1.",
       "The window let go of 1 screen on the person's word: s1."},
      // A summary that does not name its subject, and one left empty.
      {"send-checked",
       claude,
       {},
       "A message went in after one Enter.",
       "Claude Code \u00b7 repo: A message went in after one Enter."},
      {"recorded", {}, "Ana", "d7 kept in shop (decisions).", "Ana: d7 kept in shop (decisions)."},
      // A summary whose subject is the person names them once, by their name.
      {"back",
       {},
       "Ana",
       "The person is back (stepped away from 09:00 UTC to 10:00 UTC).",
       "Ana is back (stepped away from 09:00 UTC to 10:00 UTC)."},
      {"noted", {}, "Ana", "the person set the cart aside.", "Ana set the cart aside."},
      {"answered", claude, "Ana", "The person answered: Yes", "Claude Code \u00b7 repo: The person answered: Yes"},
      {"session-ended", shell, {}, "  ", "Shell \u00b7 shop: session-ended."},
      {"note", {}, {}, "", "note."},
  };
  for (const Case& c : cases) {
    Event e = new_event(c.kind, c.summary);
    e.label = c.label;
    e.by = c.by;
    EXPECT_EQ(event_sentence(e), c.sentence) << c.kind << ": " << c.summary;
  }
  // A session ended by a Stop reads as stopped, whatever code the stop ended it with; its summary
  // stays as written.
  Event stopped =
      event_with_session(new_event("session-ended", "Shell \u00b7 shop ended with exit code 137."), "s1", shell);
  stopped.payload = std::string(k_stopped_payload);
  EXPECT_EQ(event_sentence(stopped), "Shell \u00b7 shop was stopped.");
  const auto read_back = deserialize_event(*serialize_event(stopped));
  ASSERT_TRUE(read_back) << read_back.error();
  EXPECT_EQ(event_sentence(*read_back), "Shell \u00b7 shop was stopped.");
  EXPECT_EQ(read_back->summary, "Shell \u00b7 shop ended with exit code 137.");

  // The window reads the sentence beside the record's own members.
  Event e = event_with_session(new_event("session-ended", "Shell \u00b7 shop ended."), "s1", shell);
  e.at = 5;
  EXPECT_EQ(json::write_text(shown_event(e)),
            R"({"sentence":"Shell · shop ended.","at":5,"kind":"session-ended","session":"s1",)"
            R"("label":"Shell · shop","summary":"Shell · shop ended."})");
}

// The activity log tells each act once: an act done by hand that wrote a record of its own (a
// repository added or taken out, a checkpoint, an agent started) reads as that record, done by hand;
// a by-hand mark with no such record beside it reads as who did what, and where, by hand.
TEST(EventCommands, AnActDoneByHandIsToldOnceBesideItsOwnRecord) {
  const auto at = [](std::uint64_t when, Event e) {
    e.at = when;
    return e;
  };
  const auto mark = [&](std::uint64_t when, std::string_view action, std::optional<std::string> project,
                        std::optional<std::string> repository) {
    Event e = new_event("acted", "Ana: " + std::string(action) + " \u2014 done by hand.");
    e.at = when;
    e.project = std::move(project);
    e.repository = std::move(repository);
    e.by = "Ana";
    e.payload = R"({"action":")" + std::string(action) + R"(","tool":null,"arguments":{},"outcome":"done"})";
    return e;
  };
  std::vector<Event> events{
      at(100, event_with_project(new_event("project-changed", "Ana added shop in Shop, by hand."), "Shop")),
      mark(100, "repository.add", "Shop", {}),
      at(200, event_with_project(new_event("checkpoint", "Shop checkpointed: Lunch."), "Shop")),
      mark(201, "checkpoint.create", "Shop", {}),
      at(300, event_with_repository(event_with_session(new_event("session-started", "Claude Code \u00b7 shop started."),
                                                       "s1", "Claude Code \u00b7 shop"),
                                    "/src/shop")),
      mark(301, "session.start", {}, "/src/shop/"),
      mark(400, "project.create", "Atlas", {}),
      // Another project's mark, and one long after its record, are each told apart.
      at(500, event_with_project(new_event("checkpoint", "Shop checkpointed: Tea."), "Shop")),
      mark(500, "checkpoint.create", "Atlas", {}),
      mark(560, "checkpoint.create", "Shop", {}),
  };
  // A person with no name is "You".
  events.push_back(mark(600, "project.create", "Lab", {}));
  events.back().by.reset();
  events.back().summary = "You: project.create \u2014 done by hand.";
  // A lone mark names the folder it was done in; an act this build does not know (an extension's)
  // is told by its title.
  events.push_back(mark(700, "session.start", {}, "/src/shop/"));
  events.push_back(mark(800, "notes.export", "Shop", {}));
  events.back().summary = "Ana: Export the notes \u2014 done by hand.";
  std::vector<std::string> sentences;
  for (const ShownEvent& shown : shown_events(std::move(events))) sentences.push_back(shown.sentence);
  EXPECT_EQ(sentences, (std::vector<std::string>{
                           "Ana added shop in Shop, by hand.",
                           "Shop checkpointed: Lunch, by hand.",
                           "Claude Code \u00b7 shop started, by hand.",
                           "Ana created the project Atlas, by hand.",
                           "Shop checkpointed: Tea.",
                           "Ana took a checkpoint of Atlas, by hand.",
                           "Ana took a checkpoint of Shop, by hand.",
                           "You created the project Lab, by hand.",
                           "Ana started an agent in shop, by hand.",
                           "Ana did this by hand: Export the notes.",
                       }));
}

// A check run before a landing is told once: by the landing's outcome when that says how the check
// went (stopped by it, or landed with it passed); else by its own line, as is a check with no
// landing after it.
TEST(EventCommands, ACheckIsToldOnceWhenTheLandingThatFollowsSaysHowItWent) {
  const auto of = [](std::uint64_t when, const char* kind, const char* session, std::string summary) {
    Event e = event_with_session(new_event(kind, std::move(summary)), session, "Helper");
    e.at = when;
    return e;
  };
  std::vector<Event> events{
      of(100, "checks", "s1", "shop's checks (land:check) failed before landing morvik/a."),
      of(100, "landing-stopped", "s1", "Helper: shop's checks (land:check) failed, so its work did not land."),
      of(200, "checks", "s2", "shop's checks (land:check) passed before landing morvik/b."),
      of(230, "landed", "s2", "Helper's work landed in shop as abc1234, its checks passed."),
      // The look stopped it: the outcome says nothing of the checks, which stay told.
      of(300, "checks", "s3", "shop's checks (land:check) passed before landing morvik/c."),
      of(301, "landing-stopped", "s3", "shop's look is not as approved (narrow), so its work did not land."),
      of(400, "checks", "s4", "shop's checks (land:check) failed before landing morvik/d."),
      // Another session's outcome does not tell s4's check.
      of(401, "landing-stopped", "s5", "Helper: shop's checks (land:check) failed, so its work did not land."),
  };
  std::vector<std::string> kinds;
  for (const ShownEvent& shown : shown_events(std::move(events)))
    kinds.push_back(shown.event.kind + " " + *shown.event.session);
  EXPECT_EQ(kinds, (std::vector<std::string>{"landing-stopped s1", "landed s2", "checks s3", "landing-stopped s3",
                                             "checks s4", "landing-stopped s5"}));
}

}  // namespace
}  // namespace morvik::ide
