/*
 * Pins the exact JSON text the interface receives for sessions and queued words, the words an
 * agent kind accepts, and the seat worked out for each mix of role, level, project and path. The
 * JSON checks compare whole strings, so a renamed, reordered or added key fails them. The seat
 * cases run through one table, with a label naming the row that failed.
 */
#include "ide/agents/session_record.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "common/json/read.hpp"

namespace morvik::ide {
namespace {

// Writes one record with nearly everything set and one with almost nothing, so both the value and
// the null form of each optional key are covered.
TEST(SessionRecord, ViewHasEveryKeyInOrderAndNeverTheKey) {
  Session full;
  full.id = "s20260101-120000-42-7";
  full.role = SessionRole::orchestrator;
  full.project = "Shop";
  full.repo_path = "/src/shop";
  full.repo_name = "shop";
  full.agent = AgentKind::codex;
  // The quotes in the label check that text is escaped on the way out.
  full.label = "Shop \"main\"";
  full.cwd = "/src/shop-wt";
  full.branch = "morvik/feature";
  full.worktree = true;
  full.started_at = 1767268800;
  full.live = false;
  full.exit_code = -1;
  full.level = OrchestratorLevel::repository;
  full.opened_by = "Ann";
  // The initialisers run id, label, vendor, while the written account puts the vendor first.
  full.accounts = {{"codex-work", "Codex \u00B7 Work", AccountVendor::codex},
                   {"github", "GitHub \u00B7 as usual", AccountVendor::github}};
  // Set in both records so that a key reaching the output would break the exact comparison.
  full.key = "0123456789abcdef";
  EXPECT_EQ(json::write_text(full),
            R"({"id":"s20260101-120000-42-7","role":"orchestrator","project":"Shop","repoPath":"/src/shop",)"
            R"("repoName":"shop","agent":"codex","label":"Shop \"main\"","cwd":"/src/shop-wt",)"
            R"("branch":"morvik/feature","worktree":true,"startedAt":1767268800,"live":false,"exitCode":-1,)"
            R"("level":"repository","openedBy":"Ann","accounts":[{"vendor":"codex","id":"codex-work",)"
            R"("label":"Codex · Work"},{"vendor":"github","id":"github","label":"GitHub · as usual"}]})");
  // Who ended it follows, only when someone did.
  full.ended_by = SessionEnd::machine_care;
  // Only the end of the text is checked, which also proves that `endedBy` comes after `accounts`.
  EXPECT_TRUE(json::write_text(full).ends_with(R"(,"endedBy":"machine-care"})")) << json::write_text(full);

  Session sparse;
  sparse.id = "s1";
  sparse.role = SessionRole::service;
  sparse.agent = AgentKind::shell;
  sparse.key = "secret";
  EXPECT_EQ(json::write_text(sparse),
            R"({"id":"s1","role":"service","project":null,"repoPath":"","repoName":"","agent":"shell","label":"",)"
            R"("cwd":"","branch":null,"worktree":false,"startedAt":0,"live":true,"exitCode":null,"level":null,)"
            R"("openedBy":null,"accounts":[]})");
}

TEST(SessionRecord, AgentKindsReadOnlyTheirFourWords) {
  EXPECT_EQ(json::read_text<AgentKind>(R"("gemini")"), AgentKind::gemini);
  // "copilot" is an AgentVendor but not an AgentKind, so it is refused here. Column 9 is the end
  // of the value: seven letters and two quotes.
  EXPECT_EQ(json::read_text<AgentKind>(R"("copilot")").error(),
            "unknown variant `copilot`, expected one of `claude`, `codex`, `gemini`, `shell` at line 1 column 9");
  EXPECT_EQ(agent_kind_word(AgentKind::claude), "claude");
}

TEST(SessionRecord, QueuedWordsAreWrittenInListOrder) {
  EXPECT_EQ(json::write_text(std::vector<QueuedWords>{}), "[]");
  // The line feed in the second text must come out as the two characters of its escape.
  EXPECT_EQ(json::write_text(std::vector<QueuedWords>{{"the person", "go on", 5}, {"s2", "wait\n", 6}}),
            R"([{"from":"the person","text":"go on","at":5},{"from":"s2","text":"wait\n","at":6}])");
}

// The rows that matter most are the edges: no level falls back to the project's seat, a project's
// seat without a project is none, a repository's seat stands without one, and a level on an agent
// or reader is ignored.
TEST(SessionRecord, OrchestratorSeats) {
  struct Case {
    std::string_view label;
    SessionRole role;
    std::optional<OrchestratorLevel> level;
    std::optional<std::string> project;
    std::string repo_path;
    std::optional<Seat> seat;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"main", SessionRole::orchestrator, OrchestratorLevel::main, "Shop", "/src/a",
            Seat{OrchestratorLevel::main, {}, {}}},
           {"project", SessionRole::orchestrator, OrchestratorLevel::project, "Shop", "/src/a",
            Seat{OrchestratorLevel::project, "Shop", {}}},
           {"no level is a project seat",
            SessionRole::orchestrator,
            {},
            "Shop",
            "",
            Seat{OrchestratorLevel::project, "Shop", {}}},
           {"project seat needs a project", SessionRole::orchestrator, OrchestratorLevel::project, {}, "/src/a", {}},
           {"repository keyed by its path key", SessionRole::orchestrator, OrchestratorLevel::repository, "Shop",
            "/src//Shop/", Seat{OrchestratorLevel::repository, "Shop", "/src/Shop"}},
           {"repository without a project",
            SessionRole::orchestrator,
            OrchestratorLevel::repository,
            {},
            "/r",
            Seat{OrchestratorLevel::repository, {}, "/r"}},
           {"an agent has no seat", SessionRole::agent, OrchestratorLevel::main, "Shop", "/src/a", {}},
           {"a reader has no seat", SessionRole::reader, OrchestratorLevel::repository, "Shop", "/src/a", {}},
       }) {
    Session s;
    s.role = c.role;
    s.level = c.level;
    s.project = c.project;
    s.repo_path = c.repo_path;
    // Every case uses an ended session, which shows that a seat does not depend on the program
    // still running.
    s.live = false;
    const std::optional<Seat> seat = orchestrator_seat_of_session(s);
    // A mismatch here leaves the test at once, so the reads below never touch an empty optional;
    // rows expecting no seat are then skipped.
    ASSERT_EQ(seat.has_value(), c.seat.has_value()) << c.label;
    if (!seat) continue;
    EXPECT_EQ(seat->level, c.seat->level) << c.label;
    EXPECT_EQ(seat->project, c.seat->project) << c.label;
    EXPECT_EQ(seat->repository, c.seat->repository) << c.label;
  }
}

}  // namespace
}  // namespace morvik::ide
