// `morvik check --json` answered by the kit's own engine (`--engine oracle`, over the kit's files in
// this source tree) beside the native engine, on a brain whose one folder holds 1,250, 5,000, 10,000
// and 20,000 one-line notes named as people name them: dated notes and release notes, record ids,
// ticket plans in several versions beside their base, versioned migrations and meetings. Many of
// those names read as successors of others, so the no-versioning guard has findings to report.
// The eight commands alternate in one run. Counters: the medians, the kit's growth from 5,000 to
// 20,000 notes (kit_ratio_20k_5k, at most 5), the kit against the native check at 20,000
// (kit_native_ratio_20k, at most 10) and the native growth on the same shape (native_ratio_20k_5k).
// Before the timings, each guard's findings from the kit are counted against the native guard's,
// and the two checks' envelopes compared, so that neither engine can be fast by saying less.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
#include "engine/core/base/timestamp.hpp"
#include "engine/core/checks/no_versioning_check.hpp"
#include "engine/core/checks/record_check.hpp"
#include "engine/core/checks/references_check.hpp"
#include "engine/core/checks/skills_router.hpp"
#include "engine/core/checks/structure_check.hpp"
#include "testsupport/testsupport.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::engine::GuardRun;
using nlohmann::json;

fs::path kit_engines() { return morvik::testing::source_dir() / "kit" / "tools" / "brain"; }

std::string two_digits(int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); }

// The date of day `k` from the first of January 2024, in months of 28 days: "2026-03-04".
std::string date_of(int k) {
  return std::to_string(2024 + k / 336) + "-" + two_digits(1 + k % 336 / 28) + "-" + two_digits(1 + k % 28);
}

// The file name of note `n`, one of ten shapes, each of its shape's names different.
std::string note_name(int n) {
  static constexpr std::array<const char*, 20> k_topics{"standup", "rollout",  "incident",   "review",   "planning",
                                                        "retro",   "design",   "onboarding", "budget",   "audit",
                                                        "hiring",  "vendor",   "capacity",   "security", "billing",
                                                        "search",  "payments", "mobile",     "infra",    "support"};
  const int k = n / 10;
  const std::string topic = k_topics[static_cast<std::size_t>(k) % k_topics.size()], number = std::to_string(k);
  const std::string ticket = "plat-" + std::to_string(1000 + k);
  std::string id = std::to_string(k);
  id.insert(0, id.size() < 4 ? 4 - id.size() : 0, '0');
  switch (n % 10) {
    case 0:
      return topic + "-" + date_of(k) + ".md";
    case 1:
      return "release-notes-" + date_of(k) + ".md";
    case 2:
      return "D-" + id + "-" + topic + ".md";
    case 3:
      return ticket + "-plan.md";
    case 4:
      return ticket + "-plan-v2.md";
    case 5:
      return k % 2 == 0 ? ticket + "-plan-v3.md" : topic + "-notes-" + number + ".md";
    case 6:
      return k % 3 == 0 ? ticket + "-plan2.md" : topic + "-summary-" + number + ".md";
    case 7:
      return topic + "-api-v" + std::to_string(2 + k % 3) + "-migration-" + number + ".md";
    case 8:
      return "meeting-" + date_of(k) + "-" + topic + ".md";
    default:
      return topic + "-" + number + ".md";
  }
}

// A repository with the kit planted and committed, its brain's folder notes/ holding `count` notes
// of one line each and the release notes every dated release note reads as a successor of.
void folder_of_notes(const fs::path& repo, int count) {
  fs::create_directories(repo);
  morvik::testing::sh_ok("git init -q .", repo);
  morvik::bench::run_quietly({morvik::bench::morvik_program().string(), "brain", "init", "--json"}, repo);
  const fs::path folder = repo / ".ai" / "notes";
  morvik::testing::write_file(folder / "release-notes.md", "The release notes, one a release.\n");
  for (int n = 0; n < count; ++n) {
    std::string id = std::to_string(n % 9000);
    id.insert(0, id.size() < 4 ? 4 - id.size() : 0, '0');
    morvik::testing::write_file(folder / note_name(n), "Note " + std::to_string(n) + ": reviewed on " +
                                                           date_of(n % 3000) + " with D-" + id +
                                                           "; 3 of 5 checks passed.\n");
  }
  morvik::testing::sh_ok("git add -A && git -c user.name=b -c user.email=b@b commit -qm notes", repo);
}

// The guards the check runs, each as the kit's script and as the native guard.
struct Guard {
  const char* script;
  std::function<GuardRun(const fs::path&)> native;
};

const std::vector<Guard>& guards() {
  static const std::string now = morvik::engine::now_iso_timestamp();
  static const std::vector<Guard> rows = {
      {"check-no-versioning.mjs", [](const fs::path& r) { return morvik::engine::check_no_versioning(r, {"--json"}); }},
      {"check-structure.mjs", [](const fs::path& r) { return morvik::engine::run_structure_guard(r, {"--json"}); }},
      {"check-skills-router.mjs",
       [](const fs::path& r) { return morvik::engine::check_skills_router(r, {"--json"}, now); }},
      {"check-references.mjs", [](const fs::path& r) { return morvik::engine::check_references(r, {"--json"}); }},
      {"check-record.mjs", [](const fs::path& r) { return morvik::engine::check_record(r, {"--json"}, now); }},
  };
  return rows;
}

// The number of findings a guard report holds (the record guard's are its blocking and its
// attention lists), or -1 when it is no report.
long findings_of(const json& report) {
  const auto size_of = [&](const char* key) {
    return report.contains(key) && report[key].is_array() ? static_cast<long>(report[key].size()) : -1;
  };
  if (!report.is_object()) return -1;
  if (report.contains("findings")) return size_of("findings");
  const long blocking = size_of("blocking"), attention = size_of("attention");
  return blocking < 0 || attention < 0 ? -1 : blocking + attention;
}

// An envelope without what differs by nature between the engines: the engine block, the time taken,
// whether the checkout is dirty and the native executable's own digest.
json comparable(json envelope) {
  if (!envelope.is_object()) return envelope;
  envelope.erase("engine");
  envelope.erase("elapsedMs");
  if (envelope.contains("repository")) envelope["repository"].erase("dirty");
  json& detail = envelope["result"]["detail"];
  if (detail.is_object() && detail["trustedBoot"].is_object()) detail["trustedBoot"].erase("executable");
  return envelope;
}

// Where the two engines' answers on `repo` differ (empty when they agree): each guard's count of
// findings, and the check's envelope. `findings` is given the findings of all the guards.
std::string difference(const fs::path& repo, const std::vector<std::string>& native,
                       const std::vector<std::string>& kit, long& findings) {
  findings = 0;
  for (const Guard& g : guards()) {
    const auto run = morvik::testing::sh(
        "node " + morvik::testing::shell_quoted((kit_engines() / g.script).string()) + " --json 2>/dev/null", repo);
    const GuardRun own = g.native(repo);
    const long kit_count = findings_of(json::parse(run.output, nullptr, false));
    const long native_count = own.report ? findings_of(*own.report) : -1;
    if (kit_count != native_count || native_count < 0)
      return std::string(g.script) + ": the kit found " + std::to_string(kit_count) + ", the native guard " +
             std::to_string(native_count);
    findings += native_count;
  }
  const auto ask = [&](const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + morvik::testing::shell_quoted(a);
    return comparable(json::parse(morvik::testing::sh(line + " 2>/dev/null", repo).output, nullptr, false));
  };
  const json a = ask(native), b = ask(kit);
  if (!a.is_object() || a != b || a.value("exit", 3) >= 3)
    return "the checks' envelopes differ or could not run: " + a.dump().substr(0, 300) + " / " +
           b.dump().substr(0, 300);
  return "";
}

void BM_KitCheckOnOneFolderOfNotes(benchmark::State& state) {
  static constexpr std::array<int, 4> k_sizes{1250, 5000, 10000, 20000};
  morvik::testing::TempDir dir;
  const std::string program = morvik::bench::morvik_program().string();
  const std::vector<std::string> native{program, "check", "--json"};
  const std::vector<std::string> kit{
      program, "check", "--json", "--engine", "oracle", "--engines", kit_engines().string(), "--timeout", "900"};
  std::vector<fs::path> repos;
  for (const int size : k_sizes) {
    repos.push_back(dir / ("notes-" + std::to_string(size)));
    folder_of_notes(repos.back(), size);
    long findings = 0;
    if (const std::string differs = difference(repos.back(), native, kit, findings); !differs.empty()) {
      state.SkipWithError(("at " + std::to_string(size) + " notes: " + differs).c_str());
      return;
    }
    state.counters["findings_" + std::to_string(size)] = static_cast<double>(findings);
  }
  // A blocking check exits 1; one that could not run (3) or checked nothing (4) stops the benchmark.
  const std::initializer_list<int> answered{0, 1, 2};
  std::vector<std::vector<double>> kit_ms(k_sizes.size()), native_ms(k_sizes.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < k_sizes.size(); ++i) {
      kit_ms[i].push_back(morvik::bench::time_of(kit, repos[i], answered).wall_ms);
      native_ms[i].push_back(morvik::bench::time_of(native, repos[i], answered).wall_ms);
    }
    state.SetIterationTime(kit_ms.back().back() / 1000.0);
  }
  for (std::size_t i = 0; i < k_sizes.size(); ++i) {
    const std::string size = std::to_string(k_sizes[i]);
    state.counters["kit_" + size + "_ms"] = morvik::bench::median(kit_ms[i]);
    state.counters["native_" + size + "_ms"] = morvik::bench::median(native_ms[i]);
  }
  state.counters["kit_ratio_20k_5k"] = morvik::bench::median(kit_ms[3]) / morvik::bench::median(kit_ms[1]);
  state.counters["native_ratio_20k_5k"] = morvik::bench::median(native_ms[3]) / morvik::bench::median(native_ms[1]);
  state.counters["kit_native_ratio_20k"] = morvik::bench::median(kit_ms[3]) / morvik::bench::median(native_ms[3]);
}
BENCHMARK(BM_KitCheckOnOneFolderOfNotes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
