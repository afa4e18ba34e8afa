/*
 * Checks the record views and the kit identity comparison on temporary repositories, comparing
 * whole answers as JSON or as short strings from `ids`. Most tests write just enough of `.ai` for
 * a view to reach the engine, then put a scripted engine in its place; the first one uses the
 * built engine with decisions it captured itself. The guard from `use()` or `use_real_engine()`
 * has to stay alive while the views are called, which is why it is kept in a named variable. Loops
 * over cases print the case's label or folder, so a failure can be traced to its row.
 */
#include "ide/records/record_views.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/records/engine_runs_log.hpp"
#include "ide/records/kit_identity.hpp"
#include "ide/records/records_test_support.hpp"

namespace morvik::ide {
namespace {

using kit_testing::canned_envelope;
using kit_testing::FixtureEngine;
using records_testing::engine_capture;
using records_testing::make_brain_repository;
using records_testing::use_real_engine;

// Packs the order, flags and successor of every listed decision into one comparable string. After
// the id comes "+" or "-" for binding, then "p" for proposed, "r" for retired and ">" with the
// successor. Each entry ends in a space, so "D-005-r>D-008 " is a retired decision that does not
// bind and was replaced by D-008.
std::string ids(const RepositoryRecord& record) {
  std::string out;
  for (const DecisionEntry& e : record.commitments) {
    out += e.id + (e.binds ? "+" : "-") + (e.proposed ? "p" : "") + (e.retired ? "r" : "");
    if (!e.supersededBy.empty()) out += ">" + e.supersededBy;
    out += " ";
  }
  return out;
}

// An engine that answers `decisions` (and `status`) with `result` and `identity` for the identity
// question.
FixtureEngine answering(const std::string& outcome, const std::string& result,
                        const std::string& identity = R"({"kind":"identity"})") {
  // The script branches on its first argument: `engine` gets a clean identity, anything else gets
  // the given result. The identity has to succeed on its own, because a failed one ends the plain
  // view before it asks for decisions. The quoted 'E' keeps the shell from expanding anything
  // inside the JSON.
  return FixtureEngine("case \"$1\" in\nengine) cat <<'E'\n" + canned_envelope("clean", 0, "id", identity) +
                       "\nE\n;;\n*) cat <<'E'\n" + canned_envelope(outcome, 0, "the summary", result) +
                       "\nE\n;;\nesac");
}

TEST(RecordViews, TheRealEngineListsWhatBindsWhatWasSupersededAndTheMargin) {
  testing::TempDir dir;
  const auto repo = dir / "repo";
  make_brain_repository(repo);
  // The words after `--now` come back as the decision's position. This first capture gets the id
  // D-001, which the second one names in `--supersedes`.
  engine_capture(repo, "--about decision --product-said x --now 'We use tabs' --by Ana --standing Lead");
  engine_capture(repo,
                 "--about decision --product-said x --now 'We use spaces' --by Ana --standing Lead "
                 "--supersedes D-001");
  // The captures above start the engine by its path; the views find it through `MORVIK_BIN`, so
  // the guard is needed from here to the end of the test.
  auto engine = use_real_engine();

  const RepositoryRecord plain = read_decisions_record(repo.string());
  EXPECT_EQ(plain.ledger, LedgerState::Recorded);
  EXPECT_EQ(ids(plain), "D-002+ ");
  ASSERT_EQ(plain.commitments.size(), 1u);
  EXPECT_EQ(plain.commitments[0].position, "We use spaces");
  EXPECT_EQ(plain.commitments[0].by, "Ana");
  EXPECT_TRUE(plain.problems.empty());
  // The "-" says that D-001 does not bind and ">D-002" names its successor; together they only
  // look like an arrow.
  EXPECT_EQ(ids(record_history(repo.string())), "D-001->D-002 ");
  EXPECT_EQ(ids(record_margin(repo.string())), "D-002+ ");
  // Either a status or a refusal passes here. What is fixed is the start of the refusal, which
  // names the view and the repository's folder.
  auto health = record_health(repo.string());
  EXPECT_TRUE(health || health.error().starts_with("brain:status could not be read in repo: ")) << health.error();
}

TEST(RecordViews, ViewsStopBeforeTheEngineWithoutABrainOrALedger) {
  testing::TempDir dir;
  // The script leaves a file `ran` beside itself, so a single start of the engine by any view
  // shows up in the last check.
  const FixtureEngine engine("echo ran > \"$(dirname \"$0\")/ran\"; exit 3");
  auto guard = engine.use();
  // A plain file called `.ai` must count as no brain, since only a folder does.
  testing::write_file(dir / "file-brain" / ".ai", "not a folder");
  std::filesystem::create_directories(dir / "no-ledger" / ".ai");
  struct Case {
    std::string folder;
    LedgerState ledger;
    bool has_brain;
  };
  for (const Case& c : {Case{"plain", LedgerState::NoBrain, false}, Case{"file-brain", LedgerState::NoBrain, false},
                        Case{"no-ledger", LedgerState::NoneRecordedYet, true}}) {
    std::filesystem::create_directories(dir / c.folder);
    const RepositoryRecord record = read_decisions_record((dir / c.folder).string());
    // Comparing the whole text also fixes the field order, that unset optionals are written as
    // null, and that neither a repository without a brain nor one without a ledger is reported as
    // a problem.
    EXPECT_EQ(json::write_text(record), std::string(R"({"hasBrain":)") + (c.has_brain ? "true" : "false") +
                                            R"(,"engines":null,"kit":null,"health":null,"ledger":")" +
                                            (c.ledger == LedgerState::NoBrain ? "no-brain" : "none-recorded-yet") +
                                            R"(","commitments":[],"problems":[]})")
        << c.folder;
    // Health does not depend on the ledger, so asking it about "no-ledger" would start the engine
    // and leave the `ran` file.
    if (!c.has_brain) {
      EXPECT_EQ(record_health((dir / c.folder).string()).error(), "This repository has no Morvik brain.");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(engine.path().parent_path() / "ran"));
}

TEST(RecordViews, AMissingEngineIsTheRecordsProblem) {
  testing::TempDir dir;
  // The ledger file must exist, or the plain view would answer NoneRecordedYet before it looked
  // for the engine.
  testing::write_file(dir / "repo" / ".ai" / "DECISIONS-LEDGER.md", "# Decisions\n");
  kit_testing::ScopedEnv bin("MORVIK_BIN", (dir / "absent").string());
  const std::string problem = engine_missing_problem();
  EXPECT_TRUE(problem.starts_with("The record cannot be read. The IDE's copy of zuv Izive Kit's engine is missing"));
  const auto plain = read_decisions_record((dir / "repo").string());
  EXPECT_EQ(plain.ledger, LedgerState::CouldNotBeRead);
  EXPECT_EQ(plain.problems, std::vector<std::string>{problem});
  const auto history = record_history((dir / "repo").string());
  // On this failure the plain view answers CouldNotBeRead, but the history answers NoBrain, which
  // is also the field's default. For the history, `problems` is what tells a failure from an empty
  // answer.
  EXPECT_EQ(history.ledger, LedgerState::NoBrain);
  EXPECT_EQ(history.problems, std::vector<std::string>{problem});
  EXPECT_EQ(record_health((dir / "repo").string()).error(), problem);
}

TEST(RecordViews, EachViewListsItsOwnSelection) {
  testing::TempDir dir;
  testing::write_file(dir / "repo" / ".ai" / "DECISIONS-LEDGER.md", "# Decisions\n");
  // Each row is there for one rule: D-003 has two successors, D-004 is neither binding nor
  // proposed nor locked, D-005 has both kinds of successor, D-006 has none, and D-007 is proposed
  // yet binds. The script gives the same list whether or not all decisions are asked for, so the
  // views have to do the selecting.
  const std::string result = R"({"kind":"decisions","decisions":[
    {"id":"D-001","status":"proposed","state":"proposed","binds":false},
    {"id":"D-002","status":"locked","state":"in-force","binds":true,"position":"p"},
    {"id":"D-003","status":"locked","state":"superseded","binds":false,"supersededBy":["D-004","D-006"]},
    {"id":"D-004","status":"retired-ish","state":"in-force","binds":false},
    {"id":"D-005","status":"locked","state":"retired","binds":false,"retiredBy":["D-007","D-008"],"supersededBy":["D-009"]},
    {"id":"D-006","status":"locked","state":"retired","binds":false},
    {"id":"D-007","status":"proposed","state":"in-force","binds":true}]})";
  const auto engine = answering("clean", result);
  auto guard = engine.use();
  const std::string repo = (dir / "repo").string();
  EXPECT_EQ(ids(read_decisions_record(repo)), "D-002+ D-007+p ");
  // The last successor in the list is shown, so D-003 gives D-006 and not D-004. For a retired
  // decision `retiredBy` wins over `supersededBy`, so D-005 gives D-008 and not D-009.
  EXPECT_EQ(ids(record_history(repo)), "D-003->D-006 D-005-r>D-008 D-006-r ");
  // D-001 moves behind the binding decisions although the engine lists it first. D-007 is proposed
  // too, but appears once because it already binds, and D-004 is left out for its status.
  EXPECT_EQ(ids(record_margin(repo)), "D-002+ D-007+p D-001-p ");
  const auto plain = read_decisions_record(repo);
  // `supersededBy` is absent because it is empty, while the false flags and empty texts are still
  // written.
  EXPECT_EQ(json::write_text(plain.commitments[0]),
            R"({"id":"D-002","position":"p","by":"","standing":"","at":"","why":"","when":"","until":"",)"
            R"("captured":false,"binds":true,"proposed":false,"retired":false})");
}

TEST(RecordViews, AnEngineAnswerThatCannotBeUsedIsAProblemAndLoggedAsNotOk) {
  testing::TempDir dir;
  testing::write_file(dir / "repo" / ".ai" / "DECISIONS-LEDGER.md", "# Decisions\n");
  const auto log = dir / "kit-in-use.jsonl";
  set_engine_runs_log_path(log);
  const std::string repo = (dir / "repo").string();
  struct Case {
    std::string label;
    std::string outcome;
    std::string result;
  };
  // The rows cover a lacking required field, a readable result under an outcome that forbids using
  // it, no result, and a text where a boolean belongs. All must end in the same sentence, built
  // from the envelope's summary.
  const Case cases[] = {
      {"a decision without id", "clean", R"({"decisions":[{"position":"x"}]})"},
      {"could-not-run with a result", "could-not-run", R"({"decisions":[]})"},
      {"no result", "clean", "null"},
      {"a wrong kind", "clean", R"({"decisions":[{"id":"D-1","binds":"yes"}]})"},
  };
  for (const Case& c : cases) {
    const auto engine = answering(c.outcome, c.result);
    auto guard = engine.use();
    // Starting without a log means that the checks below see only lines written for this case.
    std::filesystem::remove(log);
    const auto record = read_decisions_record(repo);
    EXPECT_EQ(record.ledger, LedgerState::CouldNotBeRead) << c.label;
    EXPECT_EQ(record.problems, std::vector<std::string>{"repo's decisions record could not be read: the summary"})
        << c.label;
    const auto history = record_history(repo);
    EXPECT_EQ(history.problems, std::vector<std::string>{"repo's decisions' history could not be read: the summary"})
        << c.label;
    const std::string logged = testing::read_file(log);
    EXPECT_NE(logged.find(R"("engine":"decisions")"), std::string::npos) << c.label;
    EXPECT_NE(logged.find(R"("ok":false})"), std::string::npos) << c.label;
    // The closing brace in the pattern ties the check to the end of a log line, where `ok` stands.
    // No run of this case may be logged as a success.
    EXPECT_EQ(logged.find(R"("ok":true})"), std::string::npos) << c.label;
  }
}

TEST(RecordViews, HealthAnswersTheStatusUnlessTheEngineCouldNotRun) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "repo" / ".ai");
  const std::string repo = (dir / "repo").string();
  {
    // Exit code 2 goes with the outcome "attention" and is still an answer, so the status is
    // returned. Its `kind` is dropped because `StatusResult` has no such field.
    const auto engine = FixtureEngine::printing(
        canned_envelope("attention", 2, "s", R"({"kind":"status","state":"attention","summary":"Two notes."})"), 2);
    auto guard = engine.use();
    auto status = record_health(repo);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(json::write_text(*status), R"({"state":"attention","summary":"Two notes."})");
  }
  {
    // Without a readable envelope the exit code cannot stand for an outcome, so the sentence
    // quotes the error text and mentions the code only as a hint.
    const auto engine = FixtureEngine::printing("garbage", 1, "Error: boom");
    auto guard = engine.use();
    EXPECT_EQ(record_health(repo).error(),
              "brain:status could not be read in repo: Zuv Izive Kit's engine gave no answer it could read: Error: "
              "boom. (exit 1, which would say blocking)");
  }
}

TEST(KitIdentity, FindsTheRepositorysOwnEngines) {
  struct Case {
    std::string label;
    std::string package;  // empty: no package.json
    std::vector<std::string> script_folders;
    // A folder with only one of the two scripts must not be accepted as the repository's engines.
    std::vector<std::string> half_folders;  // brain-status.mjs alone
    std::optional<std::string> found;
  };
  // A folder named in the `brain:status` script is answered as written there, apart from
  // backslashes turned into slashes. Where that folder is unusable or the first script name has no
  // folder, `tools/brain` is the answer if it holds both scripts. With an unreadable package file,
  // `kit` is not found because nothing names it.
  const Case cases[] = {
      {"backslashes and flags",
       R"({"scripts":{"brain:status":"node tools\\brain\\brain-status.mjs --json"}})",
       {"tools/brain"},
       {},
       "tools/brain"},
      {"quoted relative path",
       R"({"scripts":{"brain:status":"node \"./kit/brain-status.mjs\""}})",
       {"kit"},
       {},
       "./kit"},
      {"bare file name decides",
       R"({"scripts":{"brain:status":"node brain-status.mjs kit/brain-status.mjs"}})",
       {"kit", "tools/brain"},
       {},
       "tools/brain"},
      {"half a candidate",
       R"({"scripts":{"brain:status":"node kit/brain-status.mjs"}})",
       {"tools/brain"},
       {"kit"},
       "tools/brain"},
      {"nothing", "", {}, {}, std::nullopt},
      {"not json", "{", {"kit"}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps scripts written for one row from satisfying the next.
    testing::TempDir repo;
    if (!c.package.empty()) testing::write_file(repo / "package.json", c.package);
    for (const auto& f : c.script_folders) {
      testing::write_file(repo / f / "brain-status.mjs", "");
      testing::write_file(repo / f / "brain-correct.mjs", "");
    }
    for (const auto& f : c.half_folders) testing::write_file(repo / f / "brain-status.mjs", "");
    EXPECT_EQ(find_repository_engines(repo.path()), c.found) << c.label;
  }
}

TEST(KitIdentity, FillsTheComparisonFromTheEnginesAnswer) {
  struct Case {
    std::string label;
    std::string identity;
    std::string kit;  // written, or "null"
  };
  // With seven differing files, five are listed and `more` is 7 - 5 = 2. A state of the wrong type
  // leaves `kit` unset, yet the call still returns true and `engines` is still filled in.
  const Case cases[] = {
      {"seven differing",
       R"({"kind":"identity","repositoryEngines":{"state":"differs","declaredVersion":"0.2.0","differing":["a","b","c","d","e","f","g"]}})",
       R"({"carried":"0.3.0","own":"differs","ownVersion":"0.2.0","differing":["a","b","c","d","e"],"more":2})"},
      {"absent", R"({"repositoryEngines":{"state":"absent"}})",
       R"({"carried":"0.3.0","own":"none","ownVersion":null,"differing":[],"more":0})"},
      {"no repositoryEngines", R"({"kind":"identity"})",
       R"({"carried":"0.3.0","own":"none","ownVersion":null,"differing":[],"more":0})"},
      {"unreadable", R"({"repositoryEngines":{"state":7}})", "null"},
  };
  for (const Case& c : cases) {
    testing::TempDir repo;
    std::filesystem::create_directories(repo / ".ai");
    testing::write_file(repo / "tools" / "brain" / "brain-status.mjs", "");
    testing::write_file(repo / "tools" / "brain" / "brain-correct.mjs", "");
    std::string envelope = canned_envelope("clean", 0, "id", c.identity);
    // The number 19 is the length of `{"served":"native"}`, which is swapped for an object with
    // the version expected in `carried`. If the canned envelope no longer held that text, `find`
    // would return npos and `replace` would throw std::out_of_range.
    envelope.replace(envelope.find(R"({"served":"native"})"), 19, R"({"declaredVersion":"0.3.0"})");
    const auto engine = FixtureEngine::printing(envelope, 0);
    auto guard = engine.use();
    RepositoryRecord record;
    // Set by hand because the identity step is called directly here, without
    // `read_decisions_record` to look for the folder first.
    record.hasBrain = true;
    EXPECT_TRUE(fill_kit_identity(repo.path().string(), record)) << c.label;
    EXPECT_EQ(record.engines, "tools/brain") << c.label;
    EXPECT_EQ(record.kit ? json::write_text(*record.kit) : "null", c.kit) << c.label;
  }
}

}  // namespace
}  // namespace morvik::ide
