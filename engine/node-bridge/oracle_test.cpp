/*
 * Checks the road from a kit engine's printed text to the final envelope, from the innermost step
 * outwards. The first tests call the JSON reader, the answer translators and the label helpers
 * directly with literal text and start no process. The OracleRun tests then write small JavaScript
 * modules into an engines folder beside a new Git repository and send whole requests through
 * run_oracle_request, so they need a working node. Expected summaries are compared word for word,
 * so a change of wording in the oracle has to be made here too.
 */
#include "engine/node-bridge/oracle.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/base/results.hpp"
#include "engine/node-bridge/oracle_answers.hpp"
#include "engine/node-bridge/sorted_json.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The check's verdict in these tests: the report's own `summary` as the answer's.
OperationOutcome read_report_as_given(const nlohmann::json& report) {
  // A report without a summary gives an empty one, but value() throws when the report is not an
  // object or its summary is not a string, so this verdict suits only reports shaped like those
  // below.
  return OperationOutcome{.summary = report.value("summary", std::string())};
}

// Covers what the reader accepts, which number type it picks, and how json_at walks the value it
// returns.
TEST(SortedJsonText, ReadsStrictJsonOnly) {
  // 1e-400 is too small for a double and is still accepted, while 1e400 in the next list is too
  // large and refused. The escaped surrogate pair is good because both halves are there.
  for (std::string_view good : {" {\"a\": [1, 2]}\n", "0", "\"\\u00e9\"", "[\"\\ud83d\\ude00\"]", "1e-400"}) {
    EXPECT_TRUE(parse_sorted_json_text(good)) << good;
  }
  // Each text breaks one rule: no value at all, a byte order mark, text after the value, a
  // trailing comma, single quotes, malformed numbers, an overflowing number, half a surrogate
  // pair, a raw tab inside a string, a missing colon.
  for (std::string_view bad : {"", "  ", "\xEF\xBB\xBF{}", "{} x", "[1,]", "{'a': 1}", "01", "1.", ".5", "+1", "NaN",
                               "1e400", "\"\\ud800\"", "\"a\tb\"", "{\"a\" 1}"}) {
    EXPECT_FALSE(parse_sorted_json_text(bad)) << bad;
  }
  // Nesting is bounded: 127 open arrays are read, and one more is refused.
  EXPECT_TRUE(parse_sorted_json_text(std::string(127, '[') + std::string(127, ']')));
  EXPECT_FALSE(parse_sorted_json_text(std::string(128, '[') + std::string(128, ']')));
  // An integer has no negative zero, so -0 has to be a float to keep its sign.
  EXPECT_TRUE(parse_sorted_json_text("-0")->is_number_float());
  // 2^64 - 1 is the largest value an unsigned 64-bit integer holds; the next one up falls back to
  // a float instead of wrapping to 0.
  EXPECT_TRUE(parse_sorted_json_text("18446744073709551615")->is_number_unsigned());
  EXPECT_TRUE(parse_sorted_json_text("18446744073709551616")->is_number_float());
  // When a key is repeated, the last value wins: b is 3, not 1.
  EXPECT_EQ((*parse_sorted_json_text(R"({"b": 1, "a": 2, "b": 3})"))["b"], 3);

  // The paths are JSON pointers, in which ~1 stands for a slash inside a key and ~0 for a tilde,
  // so /list/1/a~1b reaches the key a/b.
  const auto value = *parse_sorted_json_text(R"({"headline": {"state": "clean"}, "list": [5, {"a/b": 6, "c~d": 7}]})");
  EXPECT_EQ(*json_at(value, "/headline/state"), "clean");
  EXPECT_EQ(*json_at(value, "/list/1/a~1b"), 6);
  EXPECT_EQ(*json_at(value, "/list/1/c~0d"), 7);
  // The empty pointer names the whole document, and comparing addresses shows that json_at returns
  // a pointer into the value, not a copy.
  EXPECT_EQ(json_at(value, ""), &value);
  // A path that leads nowhere gives a null pointer, not an exception: no leading slash, an unknown
  // key, an index past the two entries, an index with a leading zero or a minus sign, and a step
  // into a string.
  for (std::string_view none : {"headline", "/missing", "/list/2", "/list/01", "/list/-1", "/headline/state/x"}) {
    EXPECT_EQ(json_at(value, none), nullptr) << none;
  }
}

TEST(OracleAnswers, StatusModelsBecomeTheStatusAnswer) {
  struct Case {
    std::string_view label;
    std::string out;
    EngineOutcome outcome;
    std::string summary;
    std::optional<EngineErrorKind> error;
  };
  const std::string healthy = R"({"headline": {"state": "healthy", "summary": "fine"}, "scope": {"brainRoot": ".ai"}})";
  // States match by exact case, so CLEAN is unknown. Only an integer count of unavailable checks
  // stops the answer: 2 does, 2.0 is ignored. In a list the worse brain decides both outcome and
  // summary, so attention followed by violated gives Blocking and "v". An empty list means nothing
  // was examined, which counts as a failure and not as clean.
  for (
      const Case& c : std::initializer_list<Case>{
          {"healthy", healthy, EngineOutcome::Clean, "fine", std::nullopt},
          {"text before the JSON", "hello\n" + healthy, EngineOutcome::CouldNotRun,
           "brain:status did not produce a readable answer.", EngineErrorKind::UnparseableOutput},
          {"a state in capitals", R"({"headline": {"state": "CLEAN"}})", EngineOutcome::CouldNotRun,
           "brain:status reported a state this contract does not know.", EngineErrorKind::UnparseableOutput},
          {"unavailable checks", R"({"headline": {"state": "clean", "summary": "s", "unavailable": 2}})",
           EngineOutcome::CouldNotRun, "s", EngineErrorKind::EngineFailed},
          {"a fractional count", R"({"headline": {"state": "clean", "summary": "s", "unavailable": 2.0}})",
           EngineOutcome::Clean, "s", std::nullopt},
          {"attention then violated",
           R"([{"headline": {"state": "attention", "summary": "a"}}, {"headline": {"state": "violated", "summary": "v"}}])",
           EngineOutcome::Blocking, "v", std::nullopt},
          {"an empty list", "[]", EngineOutcome::CouldNotRun, "brain:status could not examine this repository.",
           EngineErrorKind::EngineFailed},
          {"coverage failure", R"({"verdict": "coverage-failure", "detail": "d"})", EngineOutcome::CouldNotRun,
           "brain:status could not examine this repository.", EngineErrorKind::InvalidRequest},
          {"tooling incomplete", R"({"error": {"kind": "tooling-incomplete", "detail": "d"}})",
           EngineOutcome::CouldNotRun, "brain:status could not examine this repository.",
           EngineErrorKind::EngineIncomplete},
      }) {
    SCOPED_TRACE(c.label);
    const OperationOutcome answer = read_status_answer(c.out, "\n  why it failed \n");
    EXPECT_EQ(answer.outcome, c.outcome);
    EXPECT_EQ(answer.summary, c.summary);
    // Comparing optionals also catches an error on a row that expects none.
    EXPECT_EQ(answer.error ? std::optional(answer.error->kind) : std::nullopt, c.error);
  }
  // Two brains merge into one answer: the scanned documents add up, 2 + 3 = 5, and the findings of
  // both are joined in report order, whether they came from the integrity or the surfaces section.
  const OperationOutcome two = read_status_answer(
      R"([{"headline": {"state": "attention", "summary": "a"}, "scope": {"documentsScanned": 2},
          "integrity": {"findings": [{"kind": "k1", "severity": "coverage", "path": ""}]}},
         {"headline": {"state": "violated", "summary": "v"}, "scope": {"documentsScanned": 3},
          "surfaces": {"findings": [{"kind": "k2", "severity": "odd"}]}}])",
      "");
  const auto& status = std::get<StatusResult>(*two.result);
  EXPECT_EQ(status.documents_scanned, 5u);
  EXPECT_EQ(status.brains.size(), 2u);
  ASSERT_EQ(two.findings.size(), 2u);
  EXPECT_EQ(two.findings[0].severity, FindingSeverity::Coverage);
  EXPECT_EQ(two.findings[0].path, "");
  // A severity the contract does not know ("odd") is reported as Attention, so the finding is not
  // lost.
  EXPECT_EQ(two.findings[1].severity, FindingSeverity::Attention);
  EXPECT_EQ(two.findings[1].source, "surfaces");
  // With unreadable output, the detail is what the engine wrote on standard error, trimmed of
  // surrounding white space.
  EXPECT_EQ(read_status_answer("x", "\n  why it failed \n").error->detail, "why it failed");
}

TEST(OracleAnswers, CaptureAnswersFollowTheOkFlagAndTheExitCode) {
  struct Case {
    std::string out;
    std::optional<int> code;
    EngineOutcome outcome;
    std::string summary;
    bool recorded;
  };
  const std::string failed = "The capture act failed; nothing is known to be recorded.";
  // The exit code picks the outcome and the ok flag says whether a record was made, so exit 3 with
  // ok true is Blocking yet recorded. Exit 0 needs both ok and an id: {"ok": true} alone could not
  // run, because there is no record to name. Exit 1 or no exit code at all could not run, even
  // when the text claims success.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"ok": true, "id": "D-12"})", 0, EngineOutcome::Clean, "Recorded D-12.", true},
           {R"({"ok": true, "id": "D-12"})", 5, EngineOutcome::Attention,
            "Recorded D-12, but it is not carried to every agent surface.", true},
           {R"({"ok": false, "reason": "a duplicate", "code": "dup"})", 3, EngineOutcome::Blocking,
            "Not recorded: a duplicate", false},
           {R"({"ok": true, "id": "D-1", "reason": "r"})", 3, EngineOutcome::Blocking, "Not recorded: r", true},
           {R"({"why": "w"})", 4, EngineOutcome::Blocking, "Not recorded: w", false},
           {R"({"ok": true})", 0, EngineOutcome::CouldNotRun, failed, false},
           {R"({"ok": true, "id": "D-1"})", 1, EngineOutcome::CouldNotRun, failed, false},
           {R"({"ok": false})", 0, EngineOutcome::CouldNotRun, failed, false},
           {R"({"ok": true, "id": "D-1"})", std::nullopt, EngineOutcome::CouldNotRun, failed, false},
       }) {
    // The -1 only labels a missing exit code in the trace; the call below gets the empty optional.
    SCOPED_TRACE(c.out + " exit " + std::to_string(c.code.value_or(-1)));
    const OperationOutcome answer = read_capture_answer(c.code, c.out, "");
    EXPECT_EQ(answer.outcome, c.outcome);
    EXPECT_EQ(answer.summary, c.summary);
    // Such an answer holds no result, so the checks after this block would dereference an empty
    // optional.
    if (c.outcome == EngineOutcome::CouldNotRun) {
      EXPECT_FALSE(answer.result);
      continue;
    }
    const auto& capture = std::get<CaptureResult>(*answer.result);
    EXPECT_EQ(capture.recorded, c.recorded);
    EXPECT_EQ(capture.refusal.has_value(), !c.recorded);
  }
  // A message in the engine's own output is preferred to the text on standard error.
  EXPECT_EQ(read_capture_answer(1, R"({"ok": true, "message": "m"})", "e").error->detail, "m");
}

TEST(OracleAnswers, DecisionsAreLinkedAndListedLastFirst) {
  // Ids are matched by prefix and number, without regard to case or leading zeros: d-02 and D-002
  // both mean D-2. The records are listed in reverse, as D-5, D-4, D-3, D-1, D-2, which is the
  // order the indexes below rely on.
  const OperationOutcome answer = read_decisions_answer(
      R"({"ledger": ".ai/DECISIONS-LEDGER.md",
          "records": [{"id": "D-2", "status": "locked"}, {"id": "D-1", "status": "locked", "supersedes": ["d-02"]},
                      {"id": "D-3", "status": "proposed"}, {"id": "D-4"}, {"id": "D-5", "supersedes": ["D-4"]}],
          "superseded": ["D-002"], "activeNow": ["D-1"], "activeEver": ["D-1", "D-3"],
          "retired": ["D-4"], "retirements": ["D-5"]})",
      "", true);
  // The 1 agrees with activeNow, which holds D-1 alone; activeEver holds two ids.
  EXPECT_EQ(answer.summary, "1 decision(s) in force in .ai/DECISIONS-LEDGER.md, of 5 recorded.");
  const auto& decisions = std::get<DecisionsResult>(*answer.result);
  ASSERT_EQ(decisions.decisions.size(), 5u);
  EXPECT_EQ(decisions.decisions[0].id, "D-5");
  EXPECT_EQ(decisions.decisions[0].state, DecisionState::Retirement);
  // D-5 names D-4 under supersedes, but since D-5 is a retirement the link is read as retired_by.
  EXPECT_EQ(decisions.decisions[1].retired_by, std::vector<std::string>{"D-5"});
  EXPECT_EQ(decisions.decisions[2].state, DecisionState::Proposed);
  EXPECT_EQ(decisions.decisions[4].state, DecisionState::Superseded);
  EXPECT_EQ(decisions.decisions[4].superseded_by, std::vector<std::string>{"D-1"});
  EXPECT_EQ(decisions.counts.total, 5u);

  // Without all_records only decisions in force are listed: a-1 matches A-1, and A-2 is dropped.
  // The lists left out of this report count as empty. The result is taken by value because the
  // answer it sits in is a temporary that ends with the statement.
  const auto binding = std::get<DecisionsResult>(*read_decisions_answer(R"({"ledger": "l", "records": [{"id": "A-1"},
      {"id": "A-2"}], "activeNow": ["a-1"]})",
                                                                        "", false)
                                                      .result);
  ASSERT_EQ(binding.decisions.size(), 1u);
  EXPECT_EQ(binding.decisions[0].id, "A-1");

  // A repository without a ledger is an ordinary state, so it gives a Note with a finding and not
  // an error.
  const OperationOutcome none = read_decisions_answer(R"({"ledger": null, "records": []})", "", false);
  EXPECT_EQ(none.outcome, EngineOutcome::Note);
  EXPECT_EQ(none.summary, "This repository has no decisions ledger yet.");
  EXPECT_EQ(none.findings.at(0).code, "no-ledger");

  // An outcome word the contract does not know is shown as plain "refused", and a configured root
  // that is not a string is printed as JSON, so the reader still sees what was set.
  const OperationOutcome refused =
      read_decisions_answer(R"({"refused": {"outcome": "nonsense", "configured": ["a", "b"]}})", "", false);
  EXPECT_EQ(refused.error->kind, EngineErrorKind::BrainNotFound);
  EXPECT_EQ(refused.error->detail, R"(brainRoot = ["a","b"])");
  EXPECT_TRUE(refused.summary.find("was refused (refused)") != std::string::npos) << refused.summary;
}

TEST(OracleIdentityLabel, TakesSixtyFourHexDigitsOnly) {
  EXPECT_EQ(sha256_identity_label(std::string(64, 'A')), "sha256:" + std::string(64, 'a'));
  // One digit short, one digit over, and the right length with a letter that is not hexadecimal.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"}) {
    EXPECT_EQ(sha256_identity_label(bad), std::nullopt) << bad;
  }
  // A folder inside the repository is shown relative to it, the repository itself as a dot, and a
  // folder outside keeps its full path.
  EXPECT_EQ(engine_dir_display("/r/tools/brain", "/r"), "tools/brain");
  EXPECT_EQ(engine_dir_display("/r", "/r"), ".");
  EXPECT_EQ(engine_dir_display("/elsewhere/e", "/r"), "/elsewhere/e");
}

// A repository and a folder of serving engines, asked through the oracle.
class OracleRun : public ::testing::Test {
 protected:
  // Git is isolated first, so that making the repository already runs under that isolation.
  void SetUp() override {
    morvik::testing::isolate_git();
    morvik::testing::make_repository(repo());
  }
  fs::path repo() const { return dir_ / "repo"; }
  // Lies beside the repository and not in it, so writing engine files leaves the working tree
  // unchanged, as the dirty checks below need.
  fs::path engines() const { return dir_ / "engines"; }
  void engine_file(std::string_view name, std::string_view text) const { write_file(engines() / name, text); }

  // The timeout is in seconds. The engines folder is named explicitly in the request, so the
  // answers come from the modules a test has written.
  Envelope ask(EngineOperation operation, std::uint64_t timeout = 30, std::vector<std::string> words = {}) const {
    EngineRequest request{.repository = repo().string(),
                          .arguments = std::move(words),
                          .engines = engines().string(),
                          .timeout = timeout,
                          .operation = operation,
                          .mode = EngineMode::Oracle};
    return run_oracle_request(request, read_report_as_given);
  }

  TempDir dir_;
};

// Because installedIdentity is exported, the identity script takes its fixed answer and does not
// need installed-manifest.mjs. The manifest names one file, a.mjs, which the comparison with the
// repository's engines relies on later.
const std::string k_identity_module =
    "export function buildKitManifest() { return { 'a.mjs': 'x' }; }\n"
    "export function installedIdentity() { return '" +
    std::string(64, 'c') + "'; }\n";

// The steps share one folder and depend on their order: the table leaves both engine files behind,
// then update-check.mjs is removed, and the repository itself goes last.
TEST_F(OracleRun, AnswersEachFailureOfTheRoadAsCouldNotRun) {
  struct Case {
    std::string_view label;
    std::string update_check;
    std::string status;
    std::uint64_t timeout;
    EngineErrorKind kind;
    std::string summary;
    std::optional<std::string> detail;
  };
  // The timer keeps Node's event loop busy. With a bare promise that never settles, Node would run
  // out of work and exit by itself, and no timeout would be seen.
  const std::string never = "await new Promise(() => setInterval(() => {}, 1000));\n";
  // The first two rows fail while the identity is read, so their empty status engine does not
  // matter. The last row prints 40 blocks of 1 MiB, which passes the 32 MiB limit.
  for (const Case& c : std::initializer_list<Case>{
           {"identity read fails", "process.stderr.write('\\n  broken stamp \\n'); process.exit(2);\n", "", 30,
            EngineErrorKind::EngineFailed, "The engine's identity could not be read.", "broken stamp"},
           {"identity read never ends", never, "", 1, EngineErrorKind::Timeout,
            "Reading the engine's identity ran out of time.", std::nullopt},
           {"operation never ends", k_identity_module, never, 1, EngineErrorKind::Timeout,
            "brain:status ran out of time after 1 s. This says nothing about the repository's files: nothing was "
            "found wrong, and nothing should be deleted or re-created.",
            std::nullopt},
           {"operation prints too much", k_identity_module,
            "const b = Buffer.alloc(1 << 20, 32); for (let i = 0; i < 40; i++) process.stdout.write(b);\n", 30,
            EngineErrorKind::EngineFailed, "The engine printed more than 32 MiB, so its answer was not read.",
            std::nullopt},
       }) {
    SCOPED_TRACE(c.label);
    // Both files are rewritten for each row, so no row runs an engine left by the one before.
    engine_file("update-check.mjs", c.update_check);
    engine_file("brain-status.mjs", c.status);
    const Envelope e = ask(EngineOperation::BrainStatus, c.timeout);
    EXPECT_EQ(e.outcome, EngineOutcome::CouldNotRun);
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->kind, c.kind);
    EXPECT_EQ(e.summary, c.summary);
    EXPECT_EQ(e.error->detail, c.detail);
    // Even a failed run reports the repository's state: a head commit and a clean tree.
    EXPECT_TRUE(e.repository.head);
    EXPECT_EQ(e.repository.dirty, false);
  }

  fs::remove(engines() / "update-check.mjs");
  // An identity request without update-check.mjs is answered with the missing file's name, unlike
  // the status request below, which still runs.
  const Envelope missing = ask(EngineOperation::EngineIdentity);
  EXPECT_EQ(missing.summary, "No Morvik engine at " + engines().string() + " (update-check.mjs is missing).");
  // Without update-check.mjs the status engine still serves, but the answer cannot be attributed.
  engine_file("brain-status.mjs", R"(console.log(JSON.stringify({headline: {state: "clean", summary: "ok"}})))");
  const Envelope unattributed = ask(EngineOperation::BrainStatus);
  // The engine itself reported clean; the missing identity raises the outcome to Attention and
  // adds its finding last.
  EXPECT_EQ(unattributed.outcome, EngineOutcome::Attention);
  EXPECT_EQ(unattributed.engine.content_identity, std::nullopt);
  EXPECT_EQ(unattributed.findings.back().code, "engine-identity-unavailable");

  // An operation the Node engines do not serve is refused before the repository is looked at.
  fs::remove_all(repo());
  const Envelope grants = ask(EngineOperation::BrainGrants);
  // The folder is already gone, yet the operation is the error reported. The status request below,
  // which the engines do serve, gets as far as the missing repository.
  EXPECT_EQ(grants.error->kind, EngineErrorKind::UnsupportedOperation);
  EXPECT_EQ(grants.summary, "BrainGrants is served natively only; ask morvik, not the Node engines.");
  EXPECT_EQ(ask(EngineOperation::BrainStatus).error->kind, EngineErrorKind::RepositoryNotFound);
}

TEST_F(OracleRun, NeverRunsTheRepositorysOwnEngines) {
  engine_file("update-check.mjs", k_identity_module);
  const fs::path marker = dir_ / "imported";
  // If this module were ever imported, the marker file would appear. Dumping the path as JSON
  // gives a quoted and escaped string that is also a valid JavaScript literal.
  write_file(repo() / "tools/brain/update-check.mjs", "import { writeFileSync } from 'node:fs';\nwriteFileSync(" +
                                                          nlohmann::json(marker.string()).dump() + ", 'x');\n");
  const Envelope e = ask(EngineOperation::EngineIdentity);
  EXPECT_FALSE(fs::exists(marker));
  // Engines that differ from the serving ones are reported in the result but do not lower the
  // outcome.
  EXPECT_EQ(e.outcome, EngineOutcome::Clean);
  EXPECT_EQ(e.engine.content_identity, "sha256:" + std::string(64, 'c'));
  EXPECT_EQ(e.summary, "The repository's own engines differ from the serving engine (2 file(s)).");
  const auto& engines_result = std::get<IdentityResult>(*e.result).repository_engines;
  EXPECT_EQ(engines_result.state, EnginesState::Differs);
  // a.mjs is in the serving manifest but not in the repository, and update-check.mjs is in the
  // repository but not in that manifest, so a file present on one side only counts as differing.
  EXPECT_EQ(engines_result.differing, (std::vector<std::string>{"a.mjs", "update-check.mjs"}));
  // The update-check.mjs written above was never committed, which is enough to make the tree
  // dirty.
  EXPECT_EQ(e.repository.dirty, true);

  // The check engine's report goes whole to the check verdict; the engine is asked for JSON.
  engine_file("check-brain.mjs", "console.log(JSON.stringify({summary: process.argv.slice(2).join(' ')}))");
  // The module prints its own arguments as the summary, so this also shows that no other argument
  // was passed.
  EXPECT_EQ(ask(EngineOperation::CheckBrain).summary, "--json");
}

}  // namespace
}  // namespace morvik::engine
