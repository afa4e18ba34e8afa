// The record guard over small fixture repositories, run in process with its own command line.

#include "engine/core/checks/record_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// A fixed time, so a reading that judges age gives the same answer whenever the tests run.
constexpr const char* k_record_now = "2026-12-17T10:00:00.000Z";
// A ledger with the single record D-001, locked and decided. In the fixtures that write no surface
// beside it, this one record is what brings up "record-reaches-no-projection".
constexpr std::string_view k_ledger =
    "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n\n### D-001 \u2014 Use tabs\n\n"
    "- **Status:** locked \u2014 note\n- **Warrant:** **decided** \u2014 note\n- **Now held:** Use tabs\n"
    "- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n";

// Kinds are kept in list order with repeats, so a comparison with this result also pins the order
// in which findings are reported.
std::vector<std::string> record_kinds(const Json& list) {
  std::vector<std::string> out;
  for (const Json& f : list) out.push_back(f["kind"]);
  return out;
}

TEST(RecordGuard, CommandLineRefusalsCheckNothingAndHelpWins) {
  TempDir dir;
  struct Case {
    std::vector<std::string> words;
    std::uint32_t exit;
    std::vector<std::string> lines;
  };
  // The second line of each refusal below. It is compared as a whole, so a change to the guard's
  // wording has to be made here too.
  const std::string nothing = "  NOTHING was checked \u2014 this is not a pass.";
  // In the first case help wins over both an unknown flag and a stray path: exit 0 and no lines.
  // The empty value after "--root" is a refusal of its own and is not read as if the flag were
  // missing.
  for (const Case& c : std::initializer_list<Case>{
           {{"-h", "--bogus", "stray"}, 0, {}},
           {{"--json", "some/path"},
            1,
            {"check:record takes no path argument (got 'some/path'). It checks the repository at the current "
             "directory; to check another, pass `--root <repo>` (the repository root, not its brain folder). Run it "
             "from your repository root, or with `--root`.",
             nothing}},
           {{"--root", ""},
            1,
            {"check:record \u2014 --root <repo> was given an empty value. An empty value is not an absent flag \u2014 "
             "supply the value, or drop the flag. Pass a repository path after --root (e.g. --root ../my-repo), or "
             "run from the repository root.",
             nothing}},
       }) {
    const GuardRun run = check_record(dir.path(), c.words, k_record_now);
    EXPECT_EQ(run.exit, c.exit) << c.words.front();
    // A refused command line gives no report even when "--json" is among its words, as in the
    // second case.
    EXPECT_FALSE(run.report) << c.words.front();
    EXPECT_EQ(run.lines, c.lines) << c.words.front();
  }
  // Only the start and the end of the first line are pinned for an unknown flag, so the middle of
  // the sentence can change without breaking this test.
  const GuardRun unknown = check_record(dir.path(), {"--jsn"}, k_record_now);
  EXPECT_EQ(unknown.exit, 1);
  ASSERT_EQ(unknown.lines.size(), 2U);
  EXPECT_TRUE(unknown.lines[0].starts_with("check:record \u2014 ")) << unknown.lines[0];
  EXPECT_TRUE(unknown.lines[0].ends_with(" It takes --json, --root, -h, --help.")) << unknown.lines[0];
  EXPECT_EQ(unknown.lines[1], nothing);
}

// Each fixture: how the repository is made, where the guard runs (relative to it) and with what,
// and what it must answer.
TEST(RecordGuard, FindingsAndExitOverFixtureRepositories) {
  // `make` is a plain function pointer, so a fixture lambda must capture nothing. An empty
  // `run_in` means the repository itself, and `blocking` and `attention` are compared in order.
  // `shared` has a default so that cases without a wired surface can leave it out.
  struct Case {
    std::string_view label;
    void (*make)(const fs::path& repo);
    std::string_view run_in;
    std::vector<std::string> words;
    std::uint32_t exit;
    std::vector<std::string> blocking, attention;
    std::string_view outcome;
    bool ascended;
    std::vector<std::string> shared = {};  // wired surfaces under shared custody
  };
  const auto brain = [](const fs::path& repo) {
    fs::create_directories(repo / ".git");
    write_file(repo / ".ai" / "DECISIONS-LEDGER.md", std::string(k_ledger));
  };
  const std::initializer_list<Case> cases = {
      {"a commitment in force that no surface carries",
       brain,
       "",
       {"--json"},
       1,
       {"record-reaches-no-projection"},
       {},
       "at-invocation",
       false},
      {"run from below the brain",
       [](const fs::path& repo) {
         // The run starts two folders below the one holding .ai, so the guard has to climb. The
         // expected root is therefore the repository and not "src/deep".
         fs::create_directories(repo / ".git");
         write_file(repo / ".ai" / "DECISIONS-LEDGER.md", std::string(k_ledger));
         fs::create_directories(repo / "src" / "deep");
       },
       "src/deep",
       {"--json"},
       1,
       {"record-reaches-no-projection"},
       {},
       "ascended",
       true},
      {"a surface presenting a record the ledger does not hold, beside a nested brain",
       [](const fs::path& repo) {
         // The surface presents D-9 while the ledger holds D-001, so the two disagree in both
         // directions. The second brain under vendor/kit adds an attention finding and does not
         // join the shared surfaces: only the outer AGENTS.md is listed there.
         fs::create_directories(repo / ".git");
         write_file(repo / ".ai" / "DECISIONS-LEDGER.md", std::string(k_ledger));
         write_file(repo / "AGENTS.md",
                    "# Agents\n\n<!-- brain:adapter:start -->\n- **D-9** \u2014 \u201cShip on Fridays\u201d\n"
                    "<!-- brain:adapter:end -->\n");
         write_file(repo / "vendor" / "kit" / ".ai" / "DECISIONS-LEDGER.md", "# Decisions\n");
         write_file(repo / "vendor" / "kit" / "AGENTS.md",
                    "<!-- brain:adapter:start -->\n<!-- brain:adapter:end -->\n");
       },
       "",
       {"--json"},
       1,
       {"surface-apparatus-altered", "surface-unrecorded-commitment", "record-reaches-no-projection"},
       {"surface-subtree-not-examined", "surface-omits-commitment-stale"},
       "at-invocation",
       false,
       {"AGENTS.md"}},
      {"a brain whose record was deleted",
       [](const fs::path& repo) {
         // The .ai folder exists but holds no ledger. That blocks as "ledger-missing", apart from
         // the cases below where no .ai exists.
         fs::create_directories(repo / ".git");
         write_file(repo / ".ai" / "00_NAVIGATION.md", "# Navigation\n");
       },
       "",
       {"--json"},
       1,
       {"ledger-missing"},
       {},
       "at-invocation",
       false},
      {"a record that is a folder",
       [](const fs::path& repo) {
         // A folder under the ledger's name exists, so it counts as unreadable and not as missing.
         // The comparison that could not be made is attention only; the exit of 1 comes from the
         // blocking finding.
         fs::create_directories(repo / ".git");
         fs::create_directories(repo / ".ai" / "DECISIONS-LEDGER.md");
       },
       "",
       {"--json"},
       1,
       {"ledger-unreadable"},
       {"record-comparison-unavailable"},
       "at-invocation",
       false},
      {"no brain below the repository root",
       [](const fs::path& repo) {
         // Run from "src" the absent brain blocks with exit 1, while the next case, run at the
         // repository root, has the same lack and exits 0 with no findings.
         fs::create_directories(repo / ".git");
         fs::create_directories(repo / "src");
       },
       "src",
       {"--json"},
       1,
       {"record-root-not-found"},
       {},
       "absent-below-repository-root",
       false},
      {"no brain at the repository root",
       [](const fs::path& repo) { fs::create_directories(repo / ".git"); },
       "",
       {"--json"},
       0,
       {},
       {},
       "absent-at-repository-root",
       false},
      {"no repository at all",
       [](const fs::path& repo) { fs::create_directories(repo); },
       "",
       {"--json"},
       0,
       {},
       {},
       "absent-no-repository",
       false},
      {"--root names a repository without a record",
       [](const fs::path& repo) {
         // ".." is taken from the folder the guard runs in, so from "elsewhere" it names the
         // repository, which has no ledger.
         fs::create_directories(repo / ".git");
         fs::create_directories(repo / "elsewhere");
       },
       "elsewhere",
       {"--json", "--root", ".."},
       1,
       {"record-root-missing"},
       {},
       "explicit-root",
       false},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps one fixture's files out of the next.
    TempDir dir;
    const fs::path repo = dir / "repo";
    c.make(repo);
    const fs::path folder = c.run_in.empty() ? repo : repo / c.run_in;
    const GuardRun run = check_record(folder, c.words, k_record_now);
    EXPECT_EQ(run.exit, c.exit) << c.label;
    EXPECT_TRUE(run.lines.empty()) << c.label;
    ASSERT_TRUE(run.report) << c.label;
    const Json& r = *run.report;
    EXPECT_EQ(record_kinds(r["blocking"]), c.blocking) << c.label;
    EXPECT_EQ(record_kinds(r["attention"]), c.attention) << c.label;
    EXPECT_EQ(r["checkedAt"]["outcome"], c.outcome) << c.label;
    EXPECT_EQ(r["checkedAt"]["ascended"], c.ascended) << c.label;
    const bool found = c.outcome == "at-invocation" || c.outcome == "ascended";
    // Three ways to state the root: a brain that was found is reported by its canonical path, with
    // symbolic links resolved; an explicit root as joined to the run folder; otherwise the run
    // folder as handed in. On a system whose temporary folder is a link these differ.
    const fs::path root = found ? fs::canonical(repo) : c.outcome == "explicit-root" ? repo : folder;
    EXPECT_EQ(r["checkedAt"]["root"], root.string()) << c.label;
    // The number of covered witnesses is the same in each case, also where no brain was found.
    EXPECT_EQ(r["witnessCoverage"]["covered"].size(), 7U) << c.label;
    EXPECT_EQ(r["extent"], (Json{{"owned", Json::array()}, {"shared", c.shared}})) << c.label;
    // Without --json the same exit and nothing else.
    std::vector<std::string> quiet;
    for (const std::string& w : c.words)
      if (w != "--json") quiet.push_back(w);
    const GuardRun plain = check_record(folder, quiet, k_record_now);
    EXPECT_EQ(plain.exit, c.exit) << c.label;
    EXPECT_FALSE(plain.report) << c.label;
  }
}

TEST(RecordGuard, SentencesOfALocationThatFoundNoBrain) {
  TempDir dir;
  // The base is made canonical first, because the expected sentence is built from these paths and
  // must match the guard's text byte for byte.
  const fs::path repo = fs::canonical(dir.path()) / "repo";
  fs::create_directories(repo / ".git");
  fs::create_directories(repo / "a" / "b");
  // Climbing from a/b passes a/b, a and the repository, which are the three directories the
  // sentence counts.
  const GuardRun run = check_record(repo / "a" / "b", {"--json"}, k_record_now);
  ASSERT_TRUE(run.report);
  EXPECT_EQ((*run.report)["blocking"][0]["detail"],
            "no .ai/ exists between " + (repo / "a" / "b").string() + " and the repository root " + repo.string() +
                " (3 directories examined). This check looked and did not find a brain \u2014 which is not the same "
                "as having nothing to check. Run it from the repository that holds your brain, or pass `--root "
                "<repo>`.");
  // The "--root=.." spelling is covered here. The sentence repeats the value as typed, "..", while
  // checkedAt.root holds the folder it leads to from "a".
  const GuardRun named = check_record(repo / "a", {"--json", "--root=.."}, k_record_now);
  ASSERT_TRUE(named.report);
  EXPECT_EQ((*named.report)["blocking"][0]["detail"],
            "--root .. has no .ai/DECISIONS-LEDGER.md. Is the path right, and is it the repository ROOT (not its "
            ".ai/)? Refusing rather than reporting a clean \"no brain here\" over an unchecked location.");
  EXPECT_EQ((*named.report)["checkedAt"]["root"], repo.string());
}

TEST(RecordGuard, ARefusedBrainRootIsACouldNotRunAnswerNeverTheDefaultRoot) {
  TempDir dir;
  fs::create_directories(dir / ".git");
  write_file(dir / ".ai" / "DECISIONS-LEDGER.md", std::string(k_ledger));
  // The default .ai holds a readable ledger on purpose: had the guard fallen back to it, the
  // answer would be findings over that record and not "could-not-run".
  write_file(dir / "tools" / "brain" / "brain-kit.json", R"({"brainRoot": "/etc"})");
  const GuardRun run = check_record(dir.path(), {"--json"}, k_record_now);
  EXPECT_EQ(run.exit, 1);
  EXPECT_TRUE(run.lines.empty());
  ASSERT_TRUE(run.report);
  EXPECT_EQ((*run.report)["verdict"], "could-not-run");
  EXPECT_EQ((*run.report)["error"]["kind"], "brain-root-configuration-refused");
  EXPECT_EQ((*run.report)["error"]["outcome"], "absolute");
  // Without "--json" there is no report to carry the refusal, so it is told in the lines, with the
  // same exit of 1.
  const GuardRun plain = check_record(dir.path(), {}, k_record_now);
  EXPECT_EQ(plain.exit, 1);
  ASSERT_FALSE(plain.lines.empty());
  EXPECT_TRUE(plain.lines[0].starts_with("check:record \u2014 zuv Izive root configured in ")) << plain.lines[0];
}

TEST(RecordGuard, SurfacesMatchClaimCarriesTheExtentItWasMeasuredOver) {
  const ClaimConsequence both = record_surfaces_match_claim(2, 1, 3);
  EXPECT_TRUE(both.enrolled);
  EXPECT_FALSE(both.withheld);
  EXPECT_FALSE(both.blocking);
  // The claim's evidence must say how many surfaces were compared: none compared is never claimed
  // by the guard, and a zero count still renders.
  EXPECT_FALSE(record_surfaces_match_claim(0, 2, 2).withheld);
  // Two ".." climb from /a/b to the root, the third stays there, and "." drops out, which leaves
  // /c/d. None of these folders has to exist.
  EXPECT_EQ(resolve_under("/a/b", "../../../c/./d"), fs::path("/c/d"));
  // The extra pair becomes a member beside the fixed ones. nlohmann::json keeps its keys sorted,
  // so "cappedBy" is dumped first although it is given last.
  EXPECT_EQ(record_finding_json("k", "attention", "d", std::pair{std::string("cappedBy"), Json("recognised")}).dump(),
            R"({"cappedBy":"recognised","detail":"d","kind":"k","severity":"attention"})");
}

}  // namespace
}  // namespace morvik::engine
