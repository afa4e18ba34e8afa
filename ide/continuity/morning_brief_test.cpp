/*
 * Checks the morning brief from stepping away to the written JSON, through its two entry points.
 * away_brief is run against a folder holding only away.json, for the rules on when the brief may
 * show itself. build_morning_brief is given hand-filled BriefSources and fixed times, so each test
 * can state exact lines. The event and card tests name repository folders that need not exist,
 * since a folder git cannot read only adds a problem; the commit test makes real repositories.
 * Times are plain seconds, small numbers except where git stamps the commits.
 */
#include "ide/continuity/morning_brief.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/json/read.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

// Leaves session, repository and payload unset; a test that needs one sets it on the returned
// event.
Event event(std::uint64_t at, std::string kind, std::string summary) {
  Event e;
  e.at = at;
  e.kind = std::move(kind);
  e.summary = std::move(summary);
  return e;
}

// Each session sits in /work/shop, so it falls under the project Shop when the sources list that
// folder. Tests change repo_path or project to leave it.
Session session(std::string id, SessionRole role, bool live, std::uint64_t started_at) {
  Session s;
  s.id = id;
  s.label = "Helper " + id;
  s.role = role;
  s.live = live;
  s.started_at = started_at;
  s.repo_path = "/work/shop";
  return s;
}

// Without a `back` time the window is still open, so the brief's `until` is the `now` handed to
// the builder.
const away::Away k_away{.at = 1000};

// An empty function is passed as the sources each time, so the successes here also require that
// away_brief copes without one. Before any step-away both ways of asking fail, each with its own
// sentence.
TEST(MorningBrief, TheCommandShowsItselfOnceAndIsReadAgainFromTheChipWhileAStepAwayExists) {
  testing::TempDir dir;
  const auto brief = [&](bool popping) { return away_brief(dir.path(), popping, {}); };
  EXPECT_EQ(brief(true).error(), "You haven't stepped away.");
  EXPECT_EQ(brief(false).error(), "You haven't stepped away, so there is no morning brief yet.");

  // The first popping call has to write its mark to this file: the check through read_away reads
  // it back from disk, and the next popping call is refused because of it. Asking without popping
  // still works and leaves the mark standing.
  testing::write_file(dir / "away.json", R"({"away": {"at": 1000}})");
  auto shown = brief(true);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(shown->away.popped);
  EXPECT_TRUE(read_away(dir.path()).away->popped);
  const std::string already =
      "The morning brief has already shown itself for this step-away; the chip and the palette open it.";
  EXPECT_EQ(brief(true).error(), already);
  auto again = brief(false);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->away.popped);

  // Back: the brief shows itself no more, and the window ends when the person came back.
  testing::write_file(dir / "away.json", R"({"away": {"at": 1000, "back": 5000}})");
  // The file is written anew without the popped mark, so here the `back` time alone is what
  // refuses the popping call.
  EXPECT_EQ(brief(true).error(), already);
  EXPECT_EQ(brief(false)->until, 5000u);
}

// Both ends of the window count: the events at 1000 and 2000 are in, those at 900 and 2001 are
// out. That leaves six lines for the night, which also keeps the "checks" event that no run could
// be read from.
TEST(MorningBrief, EventsOfTheWindowBecomePlainLinesWithTheirDetailsApart) {
  BriefSources sources;
  sources.projects = {{"Shop", {{"/work/shop", "shop"}}}};
  // The checks read the payload; a run without a script is no run.
  sources.check_run = [](const Event& e) -> std::optional<RecordedCheck> {
    const auto at = e.payload ? e.payload->find("\"script\":\"npm test\"") : std::string::npos;
    if (at == std::string::npos) return std::nullopt;
    return RecordedCheck{"npm test", e.payload->find("\"passed\":true") != std::string::npos};
  };
  // Its repository belongs to no listed project, so the line says "A repository" and carries no
  // project.
  Event checks = event(1000, "checks", "Checks ran");
  checks.repository = "/elsewhere";
  checks.payload = R"({"script":"npm test","passed":true})";
  Event landed = event(1500, "landed", "Landed the totals fix (commit 3f9a2c1).");
  // The trailing slash must not matter: the folder still matches /work/shop and gives the project
  // Shop.
  landed.repository = "/work/shop/";
  Event not_a_check = event(1600, "checks", "Checks ran");
  not_a_check.payload = R"({"passed":true})";
  sources.events = {event(900, "landed", "Before the step-away"),
                    checks,
                    landed,
                    not_a_check,
                    event(1700, "recorded", "Decision (D-7): use the queue"),
                    event(1800, "observation", "The build is slow in `ci`"),
                    event(2000, "session-started", "Helper 2 started"),
                    event(2001, "landed", "After the person came back")};
  const MorningBrief brief = build_morning_brief(sources, {.at = 1000, .back = 2000}, 9999);

  EXPECT_EQ(brief.until, 2000u);
  // The event at 900 is older than the step-away, so the history covers the whole window and no
  // starting time is given.
  EXPECT_EQ(brief.record_from, std::nullopt);
  EXPECT_EQ(brief.checks,
            (std::vector<BriefLine>{{"A repository: the checks passed", std::nullopt, 1000, {"npm test"}}}));
  // Technical parts move from the sentence to `why`: the commit in brackets here, the backquoted
  // `ci` below. A recorded decision keeps its full summary there instead.
  EXPECT_EQ(brief.landed, (std::vector<BriefLine>{{"Landed the totals fix.", "Shop", 1500, {"commit 3f9a2c1"}}}));
  EXPECT_EQ(
      brief.recorded,
      (std::vector<BriefLine>{{"Recorded: use the queue", std::nullopt, 1700, {"Decision (D-7): use the queue"}}}));
  EXPECT_EQ(brief.noticed, (std::vector<BriefLine>{{"The build is slow in", std::nullopt, 1800, {"ci"}}}));
  ASSERT_EQ(brief.night.size(), 6u);
  EXPECT_EQ(brief.night.front().why, (std::vector<std::string>{"checks"}));
  EXPECT_EQ(brief.night.back(), (BriefLine{"Helper 2 started", std::nullopt, 2000, {"session-started"}}));

  // A history that no longer reaches back to the step-away says from when it does; the night keeps
  // its 200 latest lines.
  sources.events.clear();
  // 1100 to 1300 inclusive makes 201 events, one more than the night keeps, so the line at 1100
  // drops out and 1101 comes first. record_from still tells 1100, the oldest event held.
  for (std::uint64_t at = 1100; at <= 1300; ++at) sources.events.push_back(event(at, "task-done", "Done"));
  const MorningBrief long_night = build_morning_brief(sources, k_away, 9999);
  EXPECT_EQ(long_night.record_from, 1100u);
  ASSERT_EQ(long_night.night.size(), 200u);
  EXPECT_EQ(long_night.night.front().at, 1101u);
  EXPECT_EQ(long_night.until, 9999u);
}

TEST(MorningBrief, CardsBlockersAndHelpersShowWhereThingsStandNow) {
  BriefSources sources;
  sources.projects = {{"Shop", {{"/work/shop", "shop"}}}};
  const auto card = [](std::string id, std::string kind, std::uint64_t asked_at, bool answered = false) {
    Stored c;
    c.id = std::move(id);
    c.kind = std::move(kind);
    c.asked_at = asked_at;
    c.from_label = "Helper 1";
    c.question = "The build broke in src/app.ts";
    if (answered) c.answer = "ok";
    return c;
  };
  // Age does not matter for an open install or question card: q1 and q3 were asked at 10 and still
  // show, while the answered q2 does not. Error cards are noticed only from the step-away on, so
  // q4 at 999 is left out and q5 at 1000 is in. The unsent q6 appears in none of the three lists
  // checked.
  sources.cards = {card("q1", "install", 10), card("q2", "install", 10, true), card("q3", "question", 10),
                   card("q4", "error", 999),  card("q5", "error", 1000),       card("q6", "unsent", 1000)};
  BoardItem blocked;
  blocked.id = "w1";
  blocked.title = "Fix the totals";
  blocked.status = ItemStatus::blocked;
  blocked.group = ItemGroup::needs_you;
  blocked.waiting_on = WaitingOnCard{"q3"};
  blocked.changed_at = 1200;
  blocked.raised_at.project = "Shop";
  // A copy that keeps its blocked status but sits in the done group; it must give no blocker.
  BoardItem done = blocked;
  done.group = ItemGroup::done;
  sources.board = {blocked, done};
  // One megabyte under 10 GB: 10'239 / 1024 is 9.999, which is shown as 10.0 and still counts as
  // too little. The commit headroom of 4096 adds no blocker.
  sources.machine.free_disk_mb = 10'239;
  sources.machine.commit_headroom_mb = 4096;
  // s1 and s2 are alike except that s2 has a "session-ended" event in the window. Only s2 is
  // listed as ended; s1 is left out.
  Session gone = session("s1", SessionRole::agent, false, 500);
  Session ended = session("s2", SessionRole::agent, false, 500);
  Session held = session("s3", SessionRole::agent, true, 500);
  Session waiting = session("s4", SessionRole::orchestrator, true, 500);
  // An empty project is kept as it stands, not replaced by the one its folder belongs to; compare
  // "Helper s4" with "Helper s3" below.
  waiting.project = "";
  // Terminals are not helpers, so this live session must not be listed.
  Session terminal = session("s5", SessionRole::terminal, true, 1500);
  Session fresh = session("s6", SessionRole::agent, true, 1500);
  fresh.repo_path = "/elsewhere";
  sources.registry = {gone, ended, held, waiting, terminal, fresh};
  sources.held = {"s3"};
  Event ended_event = event(1100, "session-ended", "Helper s2 ended");
  ended_event.session = "s2";
  Event waits = event(1200, "agent-waiting", "waits");
  waits.session = "s4";
  sources.events = {ended_event, waits};
  sources.store_problems = {"the inbox could not be read"};

  const MorningBrief brief = build_morning_brief(sources, k_away, 9999);
  std::vector<std::string> install, waiting_ids;
  for (const Stored& c : brief.to_install.cards) install.push_back(c.id);
  for (const Stored& c : brief.waiting.cards) waiting_ids.push_back(c.id);
  EXPECT_EQ(install, (std::vector<std::string>{"q1"}));
  EXPECT_EQ(waiting_ids, (std::vector<std::string>{"q3"}));
  EXPECT_EQ(brief.noticed,
            (std::vector<BriefLine>{{"Helper 1: The build broke in", std::nullopt, 1000, {"src/app.ts"}}}));

  ASSERT_EQ(brief.blockers.size(), 2u);
  EXPECT_EQ(brief.blockers[0],
            (BriefLine{"Fix the totals: it waits for your answer", "Shop", 1200, {"Board item w1"}}));
  EXPECT_EQ(brief.blockers[1].words, "The disk has 10.0 GB free: too little for a build until some is cleared");
  EXPECT_EQ(brief.blockers[1].at, std::nullopt);

  EXPECT_EQ(brief.helpers, (std::vector<HelperState>{{"Helper s2", "Shop", "ended"},
                                                     {"Helper s3", "Shop", "held"},
                                                     {"Helper s4", "", "waiting"},
                                                     {"Helper s6", std::nullopt, "running"}}));
  // The repository's folder is not there: git's sentence comes first, then what the stores noted.
  ASSERT_EQ(brief.problems.size(), 2u);
  EXPECT_TRUE(brief.problems[0].starts_with("shop's commits couldn't be read: ")) << brief.problems[0];
  EXPECT_EQ(brief.problems[1], "the inbox could not be read");
}

TEST(MorningBrief, CommitsAreCountedPerRepositoryAndAFolderGitCannotReadIsAProblem) {
  testing::isolate_git();
  testing::TempDir dir;
  testing::make_repository(dir / "one");
  testing::make_repository(dir / "many");
  // These 51 commits come on top of the one the repository starts with, which makes the 52 counted
  // below.
  testing::sh_ok("for i in $(seq 1 51); do git commit -q --allow-empty -m \"step $i\"; done", dir / "many");
  BriefSources sources;
  sources.projects = {
      {"Shop",
       {{(dir / "one").string(), "one"}, {(dir / "gone").string(), "gone"}, {(dir / "many").string(), "many"}}}};
  // Read after the commits are made, so they fall inside a window that opened ten minutes earlier.
  const std::uint64_t now = now_secs();
  const MorningBrief brief = build_morning_brief(sources, {.at = now - 600}, now);
  ASSERT_EQ(brief.commits.size(), 2u);
  EXPECT_EQ(brief.commits[0].words, "one: 1 new commit");
  EXPECT_EQ(brief.commits[0].project, "Shop");
  EXPECT_EQ(brief.commits[0].why.size(), 1u);
  EXPECT_EQ(brief.commits[1].words, "many: 52 new commits");
  // The count covers all 52 commits, but the details stop at 50, newest first. The unreadable
  // folder listed between the two repositories does not keep "many" from being counted.
  ASSERT_EQ(brief.commits[1].why.size(), 50u);
  EXPECT_TRUE(brief.commits[1].why[0].ends_with(" step 51")) << brief.commits[1].why[0];
  ASSERT_EQ(brief.problems.size(), 1u);
  EXPECT_TRUE(brief.problems[0].starts_with("gone's commits couldn't be read: ")) << brief.problems[0];

  // Commits made before the step-away are not counted.
  const MorningBrief later = build_morning_brief(sources, {.at = now + 600}, now + 700);
  EXPECT_TRUE(later.commits.empty());
}

TEST(MorningBrief, TheAnswerKeepsItsKeysInOrder) {
  // The sources are wholly empty, their two functions included, so the builder has to manage
  // without either.
  const MorningBrief brief = build_morning_brief({}, k_away, 2000);
  // Parsed as ordered_json because the plain nlohmann json type sorts its keys and would hide a
  // change of order.
  const Json written = Json::parse(json::write_text(brief));
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"away", "until", "built", "checks", "landed", "toInstall", "blockers",
                                            "waiting", "recorded", "noticed", "commits", "helpers", "night",
                                            "recordFrom", "setAside", "problems"}));
  // A missing time is written as null and its key stays in the answer.
  EXPECT_EQ(written["recordFrom"], nullptr);
}

}  // namespace
}  // namespace morvik::ide
