// `morvik brain capture --json` driven from outside: a corpus of ledgers and flags, each answered by
// the built program, compared with the exact bytes it appended to the ledger and its envelope.
// MORVIK_UPDATE_GOLDEN=1 rewrites the golden file from what the program answers.

#include "engine/core/capture/capture_cli.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "testsupport/ledger_fixture.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Begins with a blank line and ends with a line break, so that records can be chained. The status
// word decides whether the record counts as in force or as a proposal.
std::string cli_governed(std::string_view id, std::string_view status = "locked") {
  return "\n### " + std::string(id) + " \u2014 Held " + std::string(id) + "\n\n- **Status:** " + std::string(status) +
         " \u2014 note\n- **Warrant:** **decided** \u2014 note\n- **Now held:** Held " + std::string(id) +
         "\n- **Recorded by:** Ana \u2014 **Standing:** Lead\n";
}

// Puts a carriage return before each line feed without looking for one already there, so it must
// be given text with bare line feeds.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Fills the ledger to the commitment limit with D-1 to D-100, so the next identity is D-101.
std::string hundred_in_force() {
  std::string out(morvik::testing::k_empty_ledger);
  for (int i = 1; i <= 100; ++i) out += cli_governed("D-" + std::to_string(i));
  return out;
}

// Strict pairs of flag and value. proposal() steps through them two at a time, and the corpus
// drops the first four entries to replace --source and --about, so the order must stay as it is
// and a flag without a value must not be added here.
const std::vector<std::string> k_locked = {"--source",       "stated",
                                           "--about",        "decision",
                                           "--product-said", "Use tabs.",
                                           "--now",          "Use spaces. Always.",
                                           "--by",           "Ana",
                                           "--standing",     "Head of Platform",
                                           "--at",           "2026-06-01T10:00:00.000Z"};

// Takes the base by value, so the shared argument list is copied and never changed.
std::vector<std::string> with(std::vector<std::string> base, std::initializer_list<std::string> more) {
  base.insert(base.end(), more);
  return base;
}

// The same request without --standing, which makes it a proposal. Looking at even positions alone
// keeps a value from being mistaken for a flag.
std::vector<std::string> proposal() {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < k_locked.size(); i += 2) {
    if (k_locked[i] != "--standing") out.insert(out.end(), {k_locked[i], k_locked[i + 1]});
  }
  return out;
}

// The name is also the repository's folder and the header in the golden file, so it must be unique
// in the corpus and usable both as a folder name and inside the quoted shell command's paths.
struct Case {
  std::string name;
  std::string ledger;  // empty: no ledger file
  std::vector<std::string> args;
  std::string stamp;  // the install stamp, when the case has one
  // Puts the ledger text in a file outside the repository and makes the ledger a symbolic link to
  // it.
  bool link_ledger = false;
};

std::vector<Case> corpus() {
  // Leaves a gap between D-002 and D-007: the next identity follows the highest one, D-008, and
  // does not fill the gap.
  const std::string lf = std::string(morvik::testing::k_empty_ledger) + cli_governed("D-001") + cli_governed("D-002") +
                         cli_governed("D-007");
  // The order is that of the golden file, which is compared position by position, so a new, moved
  // or renamed case needs the golden file rewritten. Near twins mark the borders: "--about"
  // "decision" beside "Decision", a closed fence beside an unclosed one, and a date that does
  // exist beside 30 February.
  return {
      {"lf-locked", lf, k_locked},
      {"lf-without-final-line-break-proposed", lf + "Trailing words", proposal()},
      {"crlf-locked", crlf(lf), k_locked},
      {"crlf-mixed-anywhere", lf + "\r\n", k_locked},
      {"supersedes-lower-case-unpadded", lf, with(k_locked, {"--supersedes", "d-7", "--until", "2027-01-31"})},
      {"supersedes-unknown", lf, with(k_locked, {"--supersedes", "D-9"})},
      {"unclosed-fence", lf + "\n```\nunfinished example\n", k_locked},
      {"limit-100-locked-refused", hundred_in_force(), k_locked},
      {"limit-100-proposal-recorded", hundred_in_force(), proposal()},
      {"limit-100-supersession-recorded", hundred_in_force(), with(k_locked, {"--supersedes", "D-42"})},
      {"admission-no-source", lf, {"--about", "decision", "--now", "x", "--product-said", "y", "--by", "Ana"}},
      {"admission-subject-fact", lf,
       with(std::vector<std::string>(k_locked.begin() + 4, k_locked.end()), {"--source", "stated", "--about=fact"})},
      {"admission-control-character", lf, with(k_locked, {"--why", "bell\a"})},
      {"effort-and-evidence", lf,
       with(k_locked, {"--effort", "low", "--useful", "yes", "--separate-act", "--why", "Tabs render differently.",
                       "--when", "In Go files"})},
      {"return-of-d-7", lf, {"--returned", "d-7", "--accepted", "yes", "--by", "Bo"}},
      {"return-of-a-proposal", lf + cli_governed("D-008", "proposed"), {"--returned", "D-8"}},
      {"not-native", lf, {"--retires", "D-001"}},
      {"flag-twice", lf, {"--by", "a", "--by", "b"}},
      {"no-ledger", "", k_locked},
      {"linked-ledger", lf, k_locked, "", true},
      {"damaged-ledger", lf + "\u0085\n", k_locked},
      {"presence-over-bound", lf, k_locked, "{\n  \"presenceLimit\": 2\n}\n"},
      {"identity-fenced-heading-stepped-over",
       std::string(morvik::testing::k_empty_ledger) + cli_governed("D-012") +
           "\n```\n### D-013 \u2014 an example\n```\n",
       proposal()},
      {"identity-table-row-declares",
       std::string(morvik::testing::k_empty_ledger) + "| D-040 | x | y | locked |\n" + cli_governed("D-002"),
       proposal()},
      {"identity-ceiling", std::string(morvik::testing::k_empty_ledger) + cli_governed("D-999999999"), proposal()},
      {"identity-two-byte-order-marks", "\uFEFF\uFEFF" + lf, proposal()},
      {"admission-until-not-on-the-calendar", lf, with(k_locked, {"--until", "2027-02-30"})},
      {"admission-supersede-without-standing", lf, with(proposal(), {"--supersedes", "D-001"})},
      {"admission-decision-capitalised", lf,
       with(std::vector<std::string>(k_locked.begin() + 4, k_locked.end()),
            {"--source", "stated", "--about", "Decision"})},
  };
}

// What the case did: the bytes appended to the ledger (line feeds shown, carriage returns as "\r"),
// or that it kept the ledger, and the envelope without the members that differ from run to run.
std::string run_case(const Case& c, const fs::path& base) {
  const fs::path repo = base / c.name;
  const fs::path ledger = repo / ".ai" / "DECISIONS-LEDGER.md";
  fs::create_directories(repo / ".git");
  fs::create_directories(repo / ".ai");
  if (!c.ledger.empty()) {
    // For a linked ledger the text goes beside the repository, under a name built from the case so
    // that cases do not share it.
    write_file(c.link_ledger ? base / (c.name + "-elsewhere.md") : ledger, c.ledger);
    if (c.link_ledger) fs::create_symlink(base / (c.name + "-elsewhere.md"), ledger);
  }
  if (!c.stamp.empty()) write_file(repo / "tools" / "brain" / "brain-kit.json", c.stamp);

  std::string command = "'" + (morvik::testing::build_dir() / "engine" / "morvik").string() + "' brain capture --json";
  // Arguments are wrapped in single quotes but not escaped, so spaces and control characters pass
  // through while a single quote in an argument would break the command.
  for (const std::string& a : c.args) command += " '" + a + "'";
  // Standard error is dropped, so the block holds just what the program prints on standard output.
  const auto run = morvik::testing::sh(command + " 2>/dev/null", repo);

  std::string out = "=== " + c.name + "\n--- exit " + std::to_string(run.status) + "\n";
  // Reading follows a link, so for the linked case this is the outside file and "unchanged" covers
  // that file. A missing ledger reads as empty, which equals the empty seed of the case without
  // one.
  const std::string after = fs::exists(ledger) ? read_file(ledger) : "";
  if (after == c.ledger) {
    out += "--- ledger unchanged\n";
  } else if (after.starts_with(c.ledger)) {
    std::string added;
    // Writes a carriage return as the two characters "\r", so a CRLF record looks different from
    // an LF one in the golden file.
    for (char ch : after.substr(c.ledger.size())) added += ch == '\r' ? std::string("\\r") : std::string(1, ch);
    out += "--- ledger appended\n" + added;
  } else {
    out += "--- ledger REWRITTEN\n";
  }
  out += "--- envelope\n";
  // The instant of the request itself (the one a return is noted at) differs from run to run.
  static const std::regex request_instant(R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  // Replaces instants of the run itself with @NOW@ and keeps the fixed one from k_locked. A wrong
  // or missing --at in a record therefore still shows up as a difference.
  const auto stable = [](const std::string& text) {
    std::string kept;
    std::sregex_iterator end;
    std::size_t from = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), request_instant); it != end; ++it) {
      const std::string found = it->str();
      kept += text.substr(from, static_cast<std::size_t>(it->position()) - from);
      kept += found == "2026-06-01T10:00:00.000Z" ? found : "@NOW@";
      from = static_cast<std::size_t>(it->position() + it->length());
    }
    return kept + text.substr(from);
  };
  // Covers the header and the appended record. The envelope's lines are treated one at a time
  // below.
  out = stable(out);
  std::size_t at = 0;
  while (at < run.output.size()) {
    std::size_t end = run.output.find('\n', at);
    if (end == std::string::npos) end = run.output.size();
    std::string line = run.output.substr(at, end - at);
    // Cuts everything after the key, trailing comma included. This relies on the envelope having
    // one member per line; on a shared line the members that follow would be lost from the
    // comparison too.
    for (std::string_view volatile_key : {"\"contentIdentity\":", "\"root\":", "\"elapsedMs\":", "\"instant\":"}) {
      const std::size_t key = line.find(volatile_key);
      if (key != std::string::npos) line = line.substr(0, key + volatile_key.size()) + " \u2026";
    }
    out += stable(line) + "\n";
    at = end + 1;
  }
  return out;
}

TEST(CaptureCommand, AnswersTheGoldenCorpusFromOutside) {
  TempDir dir;
  const char* old_tmp = std::getenv("TMPDIR");
  // Copied before setenv runs, because the pointer from getenv may no longer be valid once the
  // environment changes.
  const std::string kept = old_tmp ? old_tmp : "";
  fs::create_directories(dir / "tmp");
  ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  std::string actual;
  for (const Case& c : corpus()) actual += run_case(c, dir.path());
  if (old_tmp)
    ::setenv("TMPDIR", kept.c_str(), 1);
  else
    ::unsetenv("TMPDIR");

  const fs::path golden = morvik::testing::source_dir() / "engine" / "core" / "capture" / "testdata" / "capture.golden";
  // The file is written first and then read back as the expected text, so an updating run compares
  // the answers with themselves; the changed file is what has to be looked at.
  if (std::getenv("MORVIK_UPDATE_GOLDEN")) {
    fs::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary) << actual;
  }
  const std::string expected = read_file(golden);
  // Compare case by case, so a failure names the case.
  const auto split = [](const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t at = text.find("=== "); at != std::string::npos;) {
      const std::size_t next = text.find("\n=== ", at);
      parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at));
      at = next == std::string::npos ? next : next + 1;
    }
    return parts;
  };
  const auto want = split(expected);
  const auto got = split(actual);
  // Must stop the test when the counts differ, since the loop below indexes both lists by the
  // golden file's count.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "every lock and claim was released";
}

TEST(CaptureCommand, SimultaneousCapturesInOneRepositoryEachGetTheirOwnIdentityAndNoneIsLost) {
  TempDir dir;
  const fs::path repo = dir / "repo";
  fs::create_directories(repo / ".git");
  fs::create_directories(dir / "tmp");
  write_file(repo / ".ai" / "DECISIONS-LEDGER.md",
             std::string(morvik::testing::k_empty_ledger) + cli_governed("D-001"));
  std::string script = "export TMPDIR='" + (dir / "tmp").string() + "'; ";
  // Starts six writers in the background of one shell, all with the same TMPDIR and repository, so
  // that they contend for the same locks. Each has its own text and output file to be told apart
  // by.
  for (int i = 0; i < 6; ++i) {
    script += "'" + (morvik::testing::build_dir() / "engine" / "morvik").string() +
              "' brain capture --json --source stated --about decision --product-said tabs --now 'Writer " +
              std::to_string(i) + ".' --by Ana > out" + std::to_string(i) + ".json 2>&1 & ";
  }
  // Without the wait the shell could end while writers are still running, and the ledger would be
  // read too early.
  morvik::testing::sh_ok(script + "wait", repo);
  const std::string ledger = read_file(repo / ".ai" / "DECISIONS-LEDGER.md");
  // Six writers after D-001 must take D-002 to D-007 without a gap. Which writer gets which
  // identity depends on the order they reach the lock, so identities and writers are checked
  // separately.
  for (int id = 2; id <= 7; ++id) {
    EXPECT_NE(ledger.find("### D-00" + std::to_string(id) + " \u2014 Writer "), std::string::npos) << ledger;
  }
  for (int i = 0; i < 6; ++i) {
    // The line break right after the number matches the heading, where the full stop of the
    // request is dropped.
    EXPECT_NE(ledger.find("Writer " + std::to_string(i) + "\n"), std::string::npos) << "writer " << i;
    // Just the start of the identity is compared, since the last digit depends on which writer
    // came first.
    EXPECT_NE(read_file(repo / ("out" + std::to_string(i) + ".json")).find("\"summary\": \"Recorded D-00"),
              std::string::npos);
  }
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST(CaptureCommand, GradesEachReportAsTheFrontTells) {
  // Joins the grade's word and the summary, so one string comparison covers both.
  const auto summary_of = [](const CaptureOutcome& report, const CaptureAnswerSlot& slot) {
    const OperationOutcome o = build_capture_outcome(report, std::string("locked"), slot);
    return std::string(outcome_word(o.outcome)) + " | " + o.summary;
  };
  CaptureOutcome recorded{.ok = true, .outcome = "recorded", .id = "D-004", .file = ".ai/DECISIONS-LEDGER.md"};
  // No refresh took place, so a recorded report is graded on its own and comes out clean.
  CaptureAnswerSlot none;
  // The refresh ran but did not finish, which is enough for attention without any figures about
  // the bound.
  CaptureAnswerSlot incomplete{.refresh = nlohmann::json::object(), .complete = false};
  // Needs both a refreshed file and over_bound: with an empty list the same slot would be graded
  // clean.
  CaptureAnswerSlot refreshed_over{.refreshed = {"AGENTS.md"},
                                   .refresh = nlohmann::json::object(),
                                   .this_carried = false,
                                   .over_bound = true,
                                   .complete = true};
  EXPECT_EQ(summary_of(recorded, none), "clean | Recorded D-004.");
  CaptureOutcome unwitnessed = recorded;
  unwitnessed.witness_problem = "tools/brain/brain-kit.json is empty, so it cannot be read as this install's record";
  // The summary adds the final full stop itself; the problem's text has none.
  EXPECT_EQ(summary_of(unwitnessed, none),
            "attention | Recorded D-004, but its capture witness was not written: tools/brain/brain-kit.json is "
            "empty, so it cannot be read as this install's record.");
  const OperationOutcome reported = build_capture_outcome(unwitnessed, std::string("locked"), none);
  ASSERT_EQ(reported.findings.size(), 1u);
  EXPECT_EQ(reported.findings[0].code, "capture-witness-unwritten");
  EXPECT_EQ(reported.findings[0].path, "tools/brain/brain-kit.json");
  EXPECT_EQ(summary_of(recorded, incomplete),
            "attention | Recorded D-004, but it is not carried to every agent surface.");
  EXPECT_EQ(summary_of(recorded, refreshed_over),
            "attention | Recorded D-004, but it is not carried to every agent surface.");
  // The reason is empty, so the outcome word "refused" stands in for it.
  EXPECT_EQ(summary_of(outcome_result("refused", "x", ""), none), "blocking | Not recorded: refused");
  // Pairs the outcome "failed" with the limit's code to show that the code decides, giving
  // blocking and not an engine failure.
  EXPECT_EQ(summary_of(outcome_result("failed", "commitment-limit-reached", "full"), none),
            "blocking | Not recorded: full");
  // The fixed sentence becomes the error's message and the report's reason its detail. No result
  // is attached, because the outcome is returned before one is built.
  const OperationOutcome failed = build_capture_outcome(failed_result("unwritable", "disk"), std::nullopt, none);
  EXPECT_EQ(failed.outcome, EngineOutcome::CouldNotRun);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->message, "The capture act failed; nothing is known to be recorded.");
  EXPECT_EQ(failed.error->detail, "disk");
  EXPECT_FALSE(failed.result);
}

}  // namespace
}  // namespace morvik::engine
