// Start-up of the native side: the setup step from the diagnostics log to the records thread, on a
// data folder holding 1,000 projects' worth of stores.
//
// - SetUpState: `set_up_state` over 1,000 projects of two repositories each (their folders carry a
//   `.git` folder; three of them are real repositories with an agent's worktree left behind, which
//   the scan gives back), an event log of 5,000 events, a room layout of the 1,000 projects, an
//   inbox of 1,000 cards and a board of 1,000 items. Target: under 150 ms.
// - ReadStoreFiles (baseline): only reading the bytes of the same five files.

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>

#include "ide/app/setup.hpp"
#include "ide/inbox/stored_card.hpp"
#include "ide/state/events.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvik::ide;
namespace testing = morvik::testing;

constexpr int k_projects = 1000;

struct Data {
  testing::TempDir dir;
  fs::path data = dir / "data";
  fs::path worktrees = dir / "worktrees";
  std::map<std::string, std::string> vars{{"MORVIK_IDE_CONFIG", data.string()},
                                          {"MORVIK_IDE_WORKTREES", worktrees.string()},
                                          {"HOME", (dir / "home").string()}};

  Data() {
    testing::isolate_git();
    std::string projects = "{\"projects\":[", layout = "{\"projects\":{", inbox, board, events;
    for (int p = 0; p < k_projects; ++p) {
      const std::string name = "project " + std::to_string(p);
      projects += std::string(p ? "," : "") + "{\"name\":\"" + name + "\",\"repositories\":[";
      for (int r = 0; r < 2; ++r) {
        const fs::path folder = dir / "src" / ("p" + std::to_string(p)) / ("repo" + std::to_string(r));
        if (p < 3 && r == 0) {
          testing::make_repository(folder);
          testing::sh_ok("git worktree add -q -b morvik/codex-" + std::to_string(p) + " '" +
                             (worktrees / ("repo-" + std::to_string(p)) / "codex-1").string() + "'",
                         folder);
        } else {
          fs::create_directories(folder / ".git");
        }
        projects += std::string(r ? "," : "") + "{\"path\":\"" + folder.string() + "\",\"name\":\"repo" +
                    std::to_string(r) + "\"}";
      }
      projects += "]}";
      layout += std::string(p ? "," : "") + "\"" + name +
                "\":{\"lastRoom\":\"code\",\"rooms\":{\"code\":{\"split\":0.4,\"open\":[\"a.ts\",\"b.ts\"]},"
                "\"frame\":{\"mode\":\"orchestrated\"}}}";
      Stored card;
      card.id = "c" + std::to_string(p);
      card.kind = "question";
      card.from_session = "s1";
      card.from_label = "Codex \u00b7 repo0";
      card.about = name;
      card.question = "May I change the login form?";
      card.asked_at = 1700000000 + p;
      inbox += write_stored_card(card) + "\n";
      board += "{\"id\":\"w" + std::to_string(p) + "\",\"title\":\"Fix the form\",\"status\":\"doing\"}\n";
    }
    for (int e = 0; e < 5000; ++e)
      events += "{\"at\":" + std::to_string(1700000000 + e) + ",\"kind\":\"acted\",\"project\":\"project " +
                std::to_string(e % k_projects) + "\",\"summary\":\"Ann: Start a new project \u2014 done by hand.\"}\n";
    testing::write_file(data / "projects.json", projects + "]}");
    testing::write_file(data / "layout.json", layout + "}}");
    testing::write_file(data / "inbox.jsonl", inbox);
    testing::write_file(data / "board.jsonl", board);
    testing::write_file(data / "events.jsonl", events);
  }

  SetupEnvironment environment() const {
    SetupEnvironment e;
    e.env = [vars = vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    e.install_crash_note = false;
    e.states = std::make_shared<StateRegistry>();
    e.emitter = std::make_shared<Emitter>();
    return e;
  }
};

Data& data() {
  static Data d;
  return d;
}

void SetUpState(benchmark::State& state) {
  Data& d = data();
  std::size_t restored = 0;
  for (auto _ : state) {
    auto set_up = set_up_state(d.environment());
    if (!set_up) state.SkipWithError(set_up.error().c_str());
    restored = sessions_snapshot(*set_up->main->sessions).size();
    benchmark::DoNotOptimize(set_up);
  }
  state.counters["restored"] = static_cast<double>(restored);
}
BENCHMARK(SetUpState)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void ReadStoreFiles(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const char* name : {"projects.json", "layout.json", "inbox.jsonl", "board.jsonl", "events.jsonl"})
      bytes += testing::read_file(d.data / name).size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(ReadStoreFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
