// The person's absence, beside the work each step cannot do without, in the same run:
//
// - DeliveryPassOverThousandQueuedSessions: one held-message round over 1,000 live sessions, each
//   with words kept for it and none of them between steps, so every one is looked at and nothing
//   is typed. Baseline: the one look-up each queued session needs, its record in the registry.
//   Target: at most 1.5 times the baseline.
// - CatchUpOverTenPlaces: `catch_up_get` of a project of 10 repositories set aside with a checkpoint
//   and edited by the person in every one. Baseline: the git runs the comparison with the
//   checkpoint needs, run alone for each place (branch, head, a snapshot of the working tree and
//   its diff against the checkpoint's). Target: at most 1.5 times the baseline.
// - MorningBriefOverFiveThousandEvents: the brief of a step-away whose window holds 5,000 events.
//   Baseline: reading the 5,000 events out of the event log. Target: at most 2 times the baseline.
//   Beside it, for scale, the brief against reading the same 5,000 events from their lines in the
//   log's file (`file_read_ms`, `file_ratio`).
// Counters: the medians of alternating runs and their ratios.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/app/headless_test_support.hpp"
#include "ide/app/main_state.hpp"
#include "ide/continuity/held_messages.hpp"
#include "ide/continuity/morning_brief.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/git.hpp"
#include "ide/landing/checkpoints.hpp"
#include "ide/landing/project_checkpoints.hpp"
#include "ide/review/session_diff.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using morvik::bench::median;
using namespace morvik::ide;
namespace testing = morvik::testing;

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

template <class Work>
double timed(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return ms_since(start);
}

void report(benchmark::State& state, const char* name, const std::vector<double>& measured,
            const std::vector<double>& baseline) {
  state.counters[std::string(name) + "_ms"] = median(measured);
  state.counters["baseline_ms"] = median(baseline);
  state.counters["ratio"] = median(measured) / median(baseline);
}

void BM_DeliveryPassOverThousandQueuedSessions(benchmark::State& state) {
  testing::isolate_git();
  testing::TempDir dir;
  auto main =
      std::make_shared<MainState>(MainState::Basics{dir / "data", dir / "worktrees", "20250307-091502-4242", {}});
  main->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
  main->events->keep_off_file();
  main->self.set(main);
  std::vector<std::string> ids;
  for (int n = 0; n < 1000; ++n) {
    Session s{.id = "s" + std::to_string(n), .role = SessionRole::agent, .repo_path = (dir / "repo").string()};
    s.label = "Helper " + std::to_string(n);
    s.live = true;
    main->sessions->lock_anyway()->push_back(s);
    (**main->sessions_context->waiting_words.lock())[s.id].push_back({"the person", "when you can", 1});
    ids.push_back(s.id);
  }
  const auto reach = make_continuity_reach(main);
  held_message_round(*reach);  // the first round only learns where the event log stands

  std::vector<double> pass_ms, lookup_ms;
  for (auto _ : state) {
    lookup_ms.push_back(timed([&] {
      for (const std::string& id : ids) benchmark::DoNotOptimize(find_session(*main->sessions, id));
    }));
    pass_ms.push_back(timed([&] { held_message_round(*reach); }));
    state.SetIterationTime(pass_ms.back() / 1000.0);
  }
  if ((**main->sessions_context->waiting_words.lock()).size() != ids.size()) state.SkipWithError("words went in");
  report(state, "pass", pass_ms, lookup_ms);
}
BENCHMARK(BM_DeliveryPassOverThousandQueuedSessions)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CatchUpOverTenPlaces(benchmark::State& state) {
  testing::isolate_git();
  testing::TempDir dir;
  std::vector<fs::path> repos;
  std::string repositories;
  for (int n = 0; n < 10; ++n) {
    const fs::path repo = dir / ("repo" + std::to_string(n));
    testing::make_repository(repo);
    for (int f = 0; f < 50; ++f)
      testing::write_file(repo / ("src-" + std::to_string(f % 5)) / ("file-" + std::to_string(f) + ".txt"),
                          "line of file " + std::to_string(f) + "\n");
    testing::sh_ok("git add -A && git commit -qm files", repo);
    repositories +=
        std::string(n ? "," : "") + R"({"path":")" + repo.string() + R"(","name":"repo)" + std::to_string(n) + R"("})";
    repos.push_back(repo);
  }
  testing::write_file(dir / "data" / "projects.json",
                      R"({"projects":[{"name":"Atlas","repositories":[)" + repositories + "]}]}");
  auto ide = morvik::ide::test::start_headless_in(dir.path());
  if (!ide->call("plain_set", R"({"project":"Atlas","on":true})").ok) return state.SkipWithError("no set-aside");
  for (const fs::path& repo : repos) testing::write_file(repo / "src-1" / "file-1.txt", "the person's edit\n");
  // The checkpoint's snapshot of each place, which the catch-up compares the working tree with.
  const auto plain = nlohmann::json::parse(ide->call("plain_get", R"({"project":"Atlas"})").text);
  const auto checkpoint =
      find_checkpoint(ide->main().checkpoints_file, "Atlas", plain["marker"]["checkpoint"].get<std::string>());
  if (!checkpoint || checkpoint->entries.size() != repos.size()) return state.SkipWithError("no checkpoint");
  std::vector<std::string> snapshots;
  for (const auto& entry : checkpoint->entries) snapshots.push_back(entry.snapshot);

  std::vector<double> catch_up_ms, git_ms;
  for (auto _ : state) {
    git_ms.push_back(timed([&] {
      for (std::size_t n = 0; n < repos.size(); ++n) {
        benchmark::DoNotOptimize(run_git(repos[n], {"symbolic-ref", "--short", "-q", "HEAD"}));
        benchmark::DoNotOptimize(run_git(repos[n], {"rev-parse", "--verify", "-q", "HEAD"}));
        auto now = diff_snapshot(repos[n], "morvik: the working tree, against a checkpoint");
        if (now) benchmark::DoNotOptimize(diff_files_between(repos[n], snapshots[n], *now));
      }
    }));
    catch_up_ms.push_back(timed([&] {
      if (!ide->call("catch_up_get", R"({"project":"Atlas"})").ok) state.SkipWithError("catch_up_get failed");
    }));
    state.SetIterationTime(catch_up_ms.back() / 1000.0);
  }
  report(state, "catch_up", catch_up_ms, git_ms);
}
BENCHMARK(BM_CatchUpOverTenPlaces)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_MorningBriefOverFiveThousandEvents(benchmark::State& state) {
  testing::TempDir dir;
  EventLog log(dir / "events.jsonl");
  log.keep_off_file();
  const std::vector<std::string> kinds{"session-started", "task-done",     "landed",       "recorded",
                                       "observation",     "agent-working", "files-changed"};
  for (int n = 0; n < 5000; ++n) {
    Event event;
    event.kind = kinds[static_cast<std::size_t>(n) % kinds.size()];
    event.summary = "Decision (D-" + std::to_string(n) + "): fixed the login error in src/auth.rs (commit 3f9a2c1" +
                    std::to_string(n % 10) + ") for ABC-" + std::to_string(n) + ", as `npm test` says";
    event.at = 1000 + static_cast<std::uint64_t>(n);
    event.project = "Atlas";
    log.record(event);
  }
  const away::Away away{.at = 1000, .back = 10'000};
  const std::vector<Project> projects{Project{.name = "Atlas"}};
  std::vector<std::string> lines;
  for (const Event& event : events_since(log, 0)) lines.push_back(serialize_event(event).value_or(""));

  std::vector<double> brief_ms, read_ms, file_read_ms;
  for (auto _ : state) {
    file_read_ms.push_back(timed([&] {
      std::vector<Event> read;
      read.reserve(lines.size());
      for (const std::string& line : lines)
        if (auto event = deserialize_event(line)) read.push_back(std::move(*event));
      benchmark::DoNotOptimize(read);
    }));
    read_ms.push_back(timed([&] { benchmark::DoNotOptimize(events_since(log, 0)); }));
    brief_ms.push_back(timed([&] {
      BriefSources sources;
      sources.projects = projects;
      sources.events = events_since(log, 0);
      benchmark::DoNotOptimize(build_morning_brief(sources, away, 10'000));
    }));
    state.SetIterationTime(brief_ms.back() / 1000.0);
  }
  report(state, "brief", brief_ms, read_ms);
  state.counters["file_read_ms"] = median(file_read_ms);
  state.counters["file_ratio"] = median(brief_ms) / median(file_read_ms);
}
BENCHMARK(BM_MorningBriefOverFiveThousandEvents)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
