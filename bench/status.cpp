// `morvik brain status --json` and `morvik check --json` end to end, against `git ls-files` of the
// same repository in the same run (alternating): the headline is a brain as people write one (1,000
// notes whose lines hold digits, ids, dates and version-like words, and a 5,000-record ledger whose
// records hold every field), where each should take at most 5 times git's wall time and at most 8
// times its processor time, and grow linearly to 16,000 notes and 80,000 records. The smaller
// brains beside it (plain notes, a ledger alone, many short documents) keep the earlier shapes.
// Beside them runs the floor under any such answer: reading each of the repository's files once,
// one after another, with no work on the bytes (bench/tools/read_floor.cpp), and ripgrep searching
// the same files for record ids (`rg --json 'D-[0-9]+'`, when it is installed); and, for the kit's
// own status, Node reading the same files and importing the kit's modules, and the kit as it stood
// at an earlier commit, taken from the source folder's history. The real brain is also measured as
// one that does not pass, with 5,000 findings, so the cost of reporting them shows.
// Counters: the medians of alternating runs, their ratios, processor times and peaks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/tools/brain_fixture.hpp"
#include "bench/tools/ledger_repository.hpp"
#include "bench/tools/quiet_run.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::bench::Findings;
using morvik::bench::ledger_repository;
using morvik::bench::median;
using morvik::bench::real_brain;
using morvik::bench::run_quietly;
using morvik::bench::time_of;

// 994 Markdown documents with headers in ten folders of a brain.
void write_notes(const fs::path& repo) {
  for (int n = 0; n < 994; ++n) {
    std::string body = "# Note " + std::to_string(n) +
                       "\n\n**Authority-Class:** DERIVED\n**Verified-At:** 2026-01-05\n" + "**Cited-As:** note-" +
                       std::to_string(n) + "\n**Layer:** L2\n\n";
    for (int line = 0; line < 40; ++line) body += "A line of the document's body, long enough to be read.\n";
    morvik::testing::write_file(
        repo / ".ai" / ("area-" + std::to_string(n % 10)) / ("note-" + std::to_string(n) + ".md"), body);
  }
}

// A brain of 1,000 Markdown documents in ten folders, with headers, all committed; its ledger holds
// no record, and its documents' lines no digit.
void thousand_document_repository(const fs::path& repo) {
  const char* required[] = {"DECISIONS-LEDGER.md", "00_NAVIGATION.md",   "PROJECT-BRAIN.md",
                            "CURRENT-REALITY.md",  "EXECUTION-QUEUE.md", "CHANGELOG-DELTA.md"};
  for (const char* name : required)
    morvik::testing::write_file(repo / ".ai" / name, std::string("# ") + name + "\n\n**Authority-Class:** CANONICAL\n");
  write_notes(repo);
  morvik::testing::sh_ok("git init -q . && git add -A && git -c user.name=b -c user.email=b@b commit -qm all", repo);
}

// One command to measure, in the repository it runs in, and whether any exit of the engine's is
// accepted (else only success).
struct Measured {
  std::vector<std::string> command;
  fs::path repo;
  bool any_exit = true;
};

// Alternating runs of each of `runs` in the order given, each run once beforehand: the timings of
// each. The iteration's time is that of `runs[timed]`.
std::vector<std::vector<morvik::bench::Timing>> alternate(benchmark::State& state, const std::vector<Measured>& runs,
                                                          std::size_t timed) {
  // Their arrays live as long as the lists, which live as long as the program.
  static const std::initializer_list<int> any_outcome{0, 1, 2, 3, 4}, success{0};
  const auto exits = [](const Measured& run) { return run.any_exit ? any_outcome : success; };
  for (const Measured& run : runs) run_quietly(run.command, run.repo, exits(run));
  std::vector<std::vector<morvik::bench::Timing>> timings(runs.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < runs.size(); ++i)
      timings[i].push_back(time_of(runs[i].command, runs[i].repo, exits(runs[i])));
    state.SetIterationTime(timings[timed].back().wall_ms / 1000.0);
  }
  return timings;
}

// The median of the timings' wall times (or, with `cpu`, of their processor times).
double median_of(const std::vector<morvik::bench::Timing>& timings, bool cpu = false) {
  std::vector<double> values;
  for (const morvik::bench::Timing& t : timings) values.push_back(cpu ? t.cpu_ms : t.wall_ms);
  return median(values);
}

// The highest peak among the timings.
double peak_of(const std::vector<morvik::bench::Timing>& timings) {
  double peak = 0;
  for (const morvik::bench::Timing& t : timings) peak = std::max(peak, t.peak_mib);
  return peak;
}

// Alternating runs of `command` (any exit accepted) and `git ls-files` in `repo`. Counters: the
// medians of both, their ratio, and the command's processor time, named after `name`.
void measure_beside_git(benchmark::State& state, const std::vector<std::string>& command, const fs::path& repo,
                        const std::string& name) {
  const auto timings = alternate(state, {{{"git", "ls-files"}, repo, false}, {command, repo}}, 1);
  state.counters[name + "_ms"] = median_of(timings[1]);
  state.counters[name + "_cpu_ms"] = median_of(timings[1], true);
  state.counters["git_ms"] = median_of(timings[0]);
  state.counters["ratio"] = median_of(timings[1]) / median_of(timings[0]);
}

// Installs the kit into `repo` and adopts its block into AGENTS.md, committed, as a person's
// repository holds it: the kit's own guards (the references registry, the installed files' digests,
// the surfaces) then run too.
void install_the_kit(const fs::path& repo) {
  const std::string program = morvik::bench::morvik_program().string();
  run_quietly({program, "brain", "init", "--json"}, repo);
  run_quietly({program, "brain", "adopt", "--apply", "--json"}, repo);
  morvik::testing::sh_ok("git add -A && git -c user.name=b -c user.email=b@b commit -qm kit", repo);
}

// The documents alone: the ledger's path is not taken (see the real brain's benchmarks below).
void BM_StatusOnAThousandPlainDocuments(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  fs::create_directories(repo);
  thousand_document_repository(repo);
  // Its ledger holds a heading and no decision table, which status reads as a damaged decisions
  // record (blocking, and the surfaces not compared against it), so it exits 1.
  measure_beside_git(state, {morvik::bench::morvik_program().string(), "brain", "status", "--json"}, repo, "status");
}
BENCHMARK(BM_StatusOnAThousandPlainDocuments)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// `brain status` end to end on a 5,000-record ledger (under 100 ms) and a 20,000-record one, in
// alternating runs: the 20k/5k ratio shows whether the ledger's examination stays near-linear
// (at most 4.5).
void BM_StatusOnA5kAnd20kRecordLedger(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path small = dir / "small", large = dir / "large";
  ledger_repository(small, 5000);
  ledger_repository(large, 20000);
  const std::vector<std::string> status{morvik::bench::morvik_program().string(), "brain", "status", "--json"};
  const auto timings = alternate(state, {{status, small}, {status, large}}, 0);
  state.counters["status_5k_ms"] = median_of(timings[0]);
  state.counters["status_5k_cpu_ms"] = median_of(timings[0], true);
  state.counters["status_20k_ms"] = median_of(timings[1]);
  state.counters["ratio_20k_5k"] = median_of(timings[1]) / median_of(timings[0]);
}
BENCHMARK(BM_StatusOnA5kAnd20kRecordLedger)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// A brain of `count` short documents in eight folders, all committed: half are notes ("note-12.md"),
// half numbered records whose names read alike once their numbers are set aside ("00013-record.md").
void many_document_repository(const fs::path& repo, int count) {
  morvik::testing::write_file(repo / ".ai" / "00_NAVIGATION.md", "# Navigation\n\n**Authority-Class:** CANONICAL\n");
  for (int n = 0; n < count; ++n) {
    const std::string number = std::to_string(n);
    const std::string name =
        n % 2 == 0 ? "note-" + number + ".md"
                   : std::string(5 - std::min<std::size_t>(5, number.size()), '0') + number + "-record.md";
    morvik::testing::write_file(repo / ".ai" / ("area-" + std::to_string(n % 8)) / name,
                                "# Note " + number + "\n\n**Authority-Class:** DERIVED\n\nA line.\n");
  }
  morvik::testing::sh_ok("git init -q . && git add -A && git -c user.name=b -c user.email=b@b commit -qm all", repo);
}

// `morvik check --json` on brains of 2,000 and 16,000 documents (eight folders each), in alternating
// runs: the 16k/2k ratio shows whether the guards' work grows with the documents alone (near 8),
// not with the documents each folder holds beside each one or the names that read alike.
void BM_CheckOn2kAnd16kDocuments(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path small = dir / "small", large = dir / "large";
  many_document_repository(small, 2000);
  many_document_repository(large, 16000);
  const std::vector<std::string> check{morvik::bench::morvik_program().string(), "check", "--json"};
  const auto timings = alternate(state, {{check, small}, {check, large}}, 1);
  state.counters["check_2k_ms"] = median_of(timings[0]);
  state.counters["check_16k_ms"] = median_of(timings[1]);
  state.counters["ratio_16k_2k"] = median_of(timings[1]) / median_of(timings[0]);
}
BENCHMARK(BM_CheckOn2kAnd16kDocuments)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// `brain status --json` and `check --json` on a `small` and a `large` repository, the four alternating
// (the iteration's time is status on the large one). Counters, named after the sizes `s` and `l`:
// status_s_ms, status_l_ms, check_s_ms, check_l_ms, their ratios status_ratio_l_s and
// check_ratio_l_s, and the large one's peaks.
void measure_growth(benchmark::State& state, const fs::path& small, const fs::path& large, const std::string& s,
                    const std::string& l) {
  const std::string program = morvik::bench::morvik_program().string();
  const std::vector<std::string> status{program, "brain", "status", "--json"}, check{program, "check", "--json"};
  const auto timings = alternate(state, {{status, small}, {status, large}, {check, small}, {check, large}}, 1);
  for (const auto& [name, at] : {std::pair{"status", 0}, std::pair{"check", 2}}) {
    state.counters[std::string(name) + "_" + s + "_ms"] = median_of(timings[at]);
    state.counters[std::string(name) + "_" + l + "_ms"] = median_of(timings[at + 1]);
    state.counters[std::string(name) + "_ratio_" + l + "_" + s] = median_of(timings[at + 1]) / median_of(timings[at]);
    state.counters[std::string(name) + "_" + l + "_peak_mib"] = peak_of(timings[at + 1]);
  }
}

// `brain status --json` and `check --json` on ledgers of 5,000 and 20,000 records that hold every id
// twice: the 20k/5k ratios show whether the repeated ids cost in proportion to their number (near
// 4), as the findings that name them do.
void BM_StatusAndCheckOnLedgersHoldingEveryIdTwice(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path small = dir / "small", large = dir / "large";
  ledger_repository(small, 5000, 2);
  ledger_repository(large, 20000, 2);
  measure_growth(state, small, large, "5k", "20k");
}
BENCHMARK(BM_StatusAndCheckOnLedgersHoldingEveryIdTwice)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// `morvik check --json` on a brain with a 5,000-record ledger and 200 documents, against
// `git ls-files` of the same repository in the same run: check_ms should stay under 200 ms.
void BM_CheckOnA5kLedgerAnd200Documents(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  for (int n = 0; n < 200; ++n) {
    const std::string folder = "area-" + std::to_string(n % 10);
    morvik::testing::write_file(repo / ".ai" / folder / "00_INDEX.md", "# Index\n\n**Authority-Class:** DERIVED\n");
    std::string body = "# Note\n\n**Authority-Class:** DERIVED\n**Layer:** L2\n**Standing:** In force\n\n";
    for (int line = 0; line < 40; ++line) body += "A line of the document's body, long enough to be read.\n";
    morvik::testing::write_file(repo / ".ai" / folder / ("n" + std::to_string(n) + "-note.md"), body);
  }
  // The reference registry the kit installs, so the references guard indexes the whole repository.
  std::string anchors;
  for (const char* name :
       {"PROJECT-BRAIN", "00_NAVIGATION", "CURRENT-REALITY", "DECISIONS-LEDGER", "EXECUTION-QUEUE", "CHANGELOG-DELTA"})
    anchors +=
        std::string(anchors.empty() ? "" : ",") + "{\"id\": \"" + name + "\", \"canonical\": \".ai/" + name + ".md\"}";
  morvik::testing::write_file(
      repo / "tools" / "brain" / "reference-anchors.json",
      "{\"roots\": [\".\"], \"ignore\": [\"node_modules\", \".git\"], \"anchors\": [" + anchors + "]}");
  morvik::testing::write_file(repo / "tools" / "brain" / "brain-kit.json", "{}\n");
  ledger_repository(repo, 5000);
  measure_beside_git(state, {morvik::bench::morvik_program().string(), "check", "--json"}, repo, "check");
}
BENCHMARK(BM_CheckOnA5kLedgerAnd200Documents)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The files `repo` tracks, one path a line, in a file beside the repository (so that no command run
// in it sees the list): what the floor reads.
fs::path tracked_files_list(const fs::path& repo) {
  const fs::path list = repo.parent_path() / (repo.filename().string() + "-tracked-files");
  morvik::testing::sh_ok("git -c core.quotePath=false ls-files > " + morvik::testing::shell_quoted(list.string()),
                         repo);
  return list;
}

// Reading every file of `list` once, in `repo`, without any work on the bytes.
std::vector<std::string> read_floor(const fs::path& list) {
  return {(morvik::platform::current_executable().value().parent_path() / "bench-read-floor").string(), list.string()};
}

// ripgrep on the PATH, or nothing.
std::optional<fs::path> ripgrep() {
  const char* path = std::getenv("PATH");
  for (std::string_view rest = path ? path : ""; !rest.empty();) {
    const std::size_t colon = std::min(rest.find(':'), rest.size());
    const fs::path candidate = fs::path(rest.substr(0, colon)) / "rg";
    rest.remove_prefix(std::min(colon + 1, rest.size()));
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// ripgrep searching every file of `list` for record ids, each match as a JSON line: a search of the
// same bytes that an answer about them cannot be much cheaper than.
std::vector<std::string> record_id_search(const fs::path& rg, const fs::path& list) {
  std::vector<std::string> command{rg.string(), "--json", "D-[0-9]+", "--"};
  std::istringstream names(morvik::testing::read_file(list));
  for (std::string name; std::getline(names, name);)
    if (!name.empty()) command.push_back(name);
  return command;
}

// `brain status --json` and `check --json` on `repo` against `git ls-files` of it, the floor of
// reading every file it tracks once and ripgrep's search of them for record ids (when ripgrep is
// installed), alternating in one run. Counters: the medians, the ratios to git's, the floor's and
// ripgrep's, processor times and the peaks, and the bytes of the brain's files (inputs_mib).
void measure_status_and_check(benchmark::State& state, const fs::path& repo) {
  double inputs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(repo / ".ai"))
    if (entry.is_regular_file()) inputs += static_cast<double>(entry.file_size());
  const std::string program = morvik::bench::morvik_program().string();
  const std::vector<std::string> status{program, "brain", "status", "--json"}, check{program, "check", "--json"},
      git{"git", "ls-files"};
  const fs::path list = tracked_files_list(repo);
  std::vector<Measured> runs{{git, repo, false}, {status, repo}, {check, repo}, {read_floor(list), repo, false}};
  const std::optional<fs::path> rg = ripgrep();
  if (rg) runs.push_back({record_id_search(*rg, list), repo, true});
  const auto timings = alternate(state, runs, 1);
  if (rg) {
    for (const auto& [name, at] : {std::pair{"status", 1}, std::pair{"check", 2}}) {
      state.counters[std::string(name) + "_rg_ratio"] = median_of(timings[at]) / median_of(timings[4]);
      state.counters[std::string(name) + "_rg_cpu_ratio"] = median_of(timings[at], true) / median_of(timings[4], true);
    }
    state.counters["rg_ms"] = median_of(timings[4]);
    state.counters["rg_cpu_ms"] = median_of(timings[4], true);
  } else {
    state.SetLabel("ripgrep (rg) is not installed: no ratio to its search");
  }
  for (const auto& [name, at] : {std::pair{"status", 1}, std::pair{"check", 2}}) {
    state.counters[std::string(name) + "_floor_ratio"] = median_of(timings[at]) / median_of(timings[3]);
    state.counters[std::string(name) + "_floor_cpu_ratio"] = median_of(timings[at], true) / median_of(timings[3], true);
  }
  state.counters["status_ms"] = median_of(timings[1]);
  state.counters["status_cpu_ms"] = median_of(timings[1], true);
  state.counters["check_ms"] = median_of(timings[2]);
  state.counters["check_cpu_ms"] = median_of(timings[2], true);
  state.counters["git_ms"] = median_of(timings[0]);
  state.counters["git_cpu_ms"] = median_of(timings[0], true);
  state.counters["status_ratio"] = median_of(timings[1]) / median_of(timings[0]);
  state.counters["check_ratio"] = median_of(timings[2]) / median_of(timings[0]);
  state.counters["status_cpu_ratio"] = median_of(timings[1], true) / median_of(timings[0], true);
  state.counters["check_cpu_ratio"] = median_of(timings[2], true) / median_of(timings[0], true);
  state.counters["floor_ms"] = median_of(timings[3]);
  state.counters["floor_cpu_ms"] = median_of(timings[3], true);
  state.counters["floor_ratio"] = median_of(timings[3]) / median_of(timings[0]);
  state.counters["floor_cpu_ratio"] = median_of(timings[3], true) / median_of(timings[0], true);
  state.counters["inputs_mib"] = inputs / (1024.0 * 1024.0);
  state.counters["status_peak_mib"] = peak_of(timings[1]);
  state.counters["check_peak_mib"] = peak_of(timings[2]);
}

// `brain status --json` and `check --json` on a brain of 1,000 plain documents (no digit on their
// lines) and a 5,000-record ledger of few fields, against `git ls-files` of the same repository;
// peaks at most 4 times the bytes of the ledger and the documents (inputs_mib).
void BM_StatusAndCheckOnAThousandDocumentsAndA5kLedger(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  write_notes(repo);
  ledger_repository(repo, 5000);
  measure_status_and_check(state, repo);
}
BENCHMARK(BM_StatusAndCheckOnAThousandDocumentsAndA5kLedger)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The same brain with the kit installed.
void BM_StatusAndCheckOnAThousandDocumentsAndA5kLedgerWithTheKit(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  write_notes(repo);
  ledger_repository(repo, 5000);
  install_the_kit(repo);
  measure_status_and_check(state, repo);
}
BENCHMARK(BM_StatusAndCheckOnAThousandDocumentsAndA5kLedgerWithTheKit)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

enum class Kit { absent, installed };

// status and check on the real brain of 1,000 notes and 5,000 records holding `findings`, with or
// without the kit.
void measure_real_brain(benchmark::State& state, Findings findings, Kit kit) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  real_brain(repo, 1000, 5000, findings);
  if (kit == Kit::installed) install_the_kit(repo);
  measure_status_and_check(state, repo);
}

// The headline: a brain as people write one, 1,000 notes and 5,000 records (bench/tools/brain_fixture.hpp).
// status and check each at most 5 times git_ms and at most 8 times git_cpu_ms.
void BM_StatusAndCheckOnARealBrain(benchmark::State& state) { measure_real_brain(state, Findings::none, Kit::absent); }
BENCHMARK(BM_StatusAndCheckOnARealBrain)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The same brain with the kit installed.
void BM_StatusAndCheckOnARealBrainWithTheKit(benchmark::State& state) {
  measure_real_brain(state, Findings::none, Kit::installed);
}
BENCHMARK(BM_StatusAndCheckOnARealBrainWithTheKit)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The real brain as one that does not pass: five findings a note, 5,000 in all. check at most 1.5
// times rg_ms and 3 times floor_ms; status at most rg_ms.
void BM_StatusAndCheckOnARealBrainWithFindings(benchmark::State& state) {
  measure_real_brain(state, Findings::five_a_note, Kit::absent);
}
BENCHMARK(BM_StatusAndCheckOnARealBrainWithFindings)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The same brain with the kit installed.
void BM_StatusAndCheckOnARealBrainWithFindingsAndTheKit(benchmark::State& state) {
  measure_real_brain(state, Findings::five_a_note, Kit::installed);
}
BENCHMARK(BM_StatusAndCheckOnARealBrainWithFindingsAndTheKit)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// Growth: the real brain with its findings at 1,000 notes and 5,000 records against 16 times as
// much (16,000 notes, 80,000 records, 80,000 findings): each ratio should stay near 16 (linear).
void BM_StatusAndCheckOnARealBrainSixteenTimesAsLarge(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path small = dir / "small", large = dir / "large";
  real_brain(small, 1000, 5000, Findings::five_a_note);
  real_brain(large, 16000, 80000, Findings::five_a_note);
  measure_growth(state, small, large, "1x", "16x");
}
BENCHMARK(BM_StatusAndCheckOnARealBrainSixteenTimesAsLarge)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The kit's own `node tools/brain/brain-status.mjs --json` in the real brain with the kit installed,
// alternating in one run with a bare `node -e ''`, the engine's `brain status --json` and two floors
// under the kit's answer: Node reading every tracked file as text, and Node importing the report's
// modules without asking them anything. kit_ms should stay at most 4 times node_ms (ratio).
// Counters: the medians, processor times and ratios to node_ms.
void BM_KitStatusOnARealBrain(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  real_brain(repo, 1000, 5000);
  install_the_kit(repo);
  const std::vector<std::string> native{morvik::bench::morvik_program().string(), "brain", "status", "--json"};
  const std::vector<std::string> kit{"node", "tools/brain/brain-status.mjs", "--json"};
  const std::vector<std::string> bare{"node", "-e", ""};
  const std::vector<std::string> read{"node", "-e",
                                      "const fs = require('fs');"
                                      "for (const name of fs.readFileSync(process.argv[1], 'utf8').split('\\n'))"
                                      "  if (name !== '') fs.readFileSync(name, 'utf8');",
                                      tracked_files_list(repo).string()};
  // What brain-status.mjs imports before it asks for the report, and the report's own module.
  const std::vector<std::string> import{"node", "--input-type=module", "-e",
                                        "for (const name of ['brain-corpus', 'brain-guards', 'filesystem-authority',"
                                        "    'output-authority', 'repository-intelligence'])"
                                        "  await import(`${process.cwd()}/tools/brain/${name}.mjs`);"};
  const auto timings = alternate(
      state, {{bare, repo, false}, {native, repo}, {kit, repo}, {read, repo, false}, {import, repo, false}}, 2);
  state.counters["status_ms"] = median_of(timings[1]);
  state.counters["kit_ms"] = median_of(timings[2]);
  state.counters["kit_cpu_ms"] = median_of(timings[2], true);
  state.counters["node_ms"] = median_of(timings[0]);
  state.counters["node_cpu_ms"] = median_of(timings[0], true);
  state.counters["ratio"] = median_of(timings[2]) / median_of(timings[0]);
  state.counters["node_read_ms"] = median_of(timings[3]);
  state.counters["node_read_ratio"] = median_of(timings[3]) / median_of(timings[0]);
  state.counters["kit_import_ms"] = median_of(timings[4]);
  state.counters["kit_import_ratio"] = median_of(timings[4]) / median_of(timings[0]);
}
BENCHMARK(BM_KitStatusOnARealBrain)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The kit as it stood before its header fields were read by the block scan and its guard markers
// placed by it: the kit's status keeps those readings and should take at most 1.05 times its time.
constexpr std::string_view k_earlier_kit = "62927fa9";

// The engine files (tools/brain) of the kit at `commit`, taken from the source folder's history into
// `dir`; or why they cannot be.
std::expected<fs::path, std::string> kit_at(std::string_view commit, const fs::path& dir) {
  const std::string source = morvik::testing::shell_quoted(morvik::testing::source_dir().string());
  const std::string object = morvik::testing::shell_quoted(std::string(commit) + "^{commit}");
  if (morvik::testing::sh("git -C " + source + " cat-file -e " + object + " 2>/dev/null").status != 0)
    return std::unexpected("the source folder's history has no commit " + std::string(commit) +
                           " (a shallow clone?), so the earlier kit cannot be taken from it");
  fs::create_directories(dir);
  morvik::testing::sh_ok("git -C " + source + " archive " + std::string(commit) + " kit | tar -x -C " +
                         morvik::testing::shell_quoted(dir.string()));
  return dir / "kit" / "tools" / "brain";
}

// The kit's own `node tools/brain/brain-status.mjs --json` in the real brain with the kit installed,
// alternating in one run with the earlier kit's brain-status.mjs, run from the folder it was taken
// into with the same repository as its working folder: both read the same stamp, installed files
// and brain, and give the same answer. Counters: the medians, processor times, and the kit's over
// the earlier kit's (ratio, cpu_ratio: each at most 1.05).
void BM_KitStatusAgainstTheEarlierKit(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const std::expected<fs::path, std::string> earlier = kit_at(k_earlier_kit, dir / "earlier");
  if (!earlier) return state.SkipWithError(earlier.error().c_str());
  const fs::path repo = dir / "repo";
  real_brain(repo, 1000, 5000);
  install_the_kit(repo);
  const std::vector<std::string> kit{"node", "tools/brain/brain-status.mjs", "--json"};
  const std::vector<std::string> before{"node", (*earlier / "brain-status.mjs").string(), "--json"};
  const auto timings = alternate(state, {{before, repo}, {kit, repo}}, 1);
  state.counters["kit_ms"] = median_of(timings[1]);
  state.counters["kit_cpu_ms"] = median_of(timings[1], true);
  state.counters["earlier_kit_ms"] = median_of(timings[0]);
  state.counters["earlier_kit_cpu_ms"] = median_of(timings[0], true);
  state.counters["ratio"] = median_of(timings[1]) / median_of(timings[0]);
  state.counters["cpu_ratio"] = median_of(timings[1], true) / median_of(timings[0], true);
}
BENCHMARK(BM_KitStatusAgainstTheEarlierKit)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
