// The desktop's first command right after its start, with 50 repositories listed in 5 projects
// beside the same start with none, the two in turns in the same run. Each repository is a real git
// repository with a linked worktree, as people's are once agents have worked in them; five of those
// worktrees are agents' left behind in the program's worktree folder, which the start gives back as
// ended sessions.
//
// - BoardListAfterStart: from the start of the program (`HeadlessIde::start`) to the answer of
//   `board_list`, a command that does not read the session list. Goal: at most 1.5× the start with
//   no repositories.
// - SessionsListAfterStart: the same to the answer of `sessions_list`, which waits for the sessions
//   left behind to be back, so it carries the scan of the program's worktree folder (and of each
//   repository's worktree records where that folder cannot tell everything).
// Between turns the program is ended as it ends, its work on threads of its own finished.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "bench/tools/turns.hpp"
#include "ide/app/headless_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvik::ide;
namespace testing = morvik::testing;
namespace bench = morvik::bench;

constexpr int k_projects = 5;
constexpr int k_repositories_each = 10;

// A data folder, a worktree folder and a home, with `repositories` listed in its projects.
struct Data {
  testing::TempDir dir;
  fs::path data = dir / "data";
  fs::path worktrees = dir / "worktrees";

  explicit Data(bool repositories) {
    testing::isolate_git();
    std::string projects = "{\"projects\":[";
    for (int p = 0; p < k_projects; ++p) {
      projects += std::string(p ? "," : "") + "{\"name\":\"project " + std::to_string(p) + "\",\"repositories\":[";
      for (int r = 0; repositories && r < k_repositories_each; ++r) {
        const std::string name = "repo" + std::to_string(p) + "-" + std::to_string(r);
        const fs::path folder = dir / "src" / name;
        testing::make_repository(folder);
        // Every repository has a worktree of its own; one in ten is an agent's left behind.
        const fs::path worktree = r == 0 ? worktrees / (name + "-0001") / "codex-1" : dir / "src" / (name + "-side");
        const std::string branch = r == 0 ? "morvik/codex-1" : "side";
        testing::sh_ok("git worktree add -q -b " + branch + " '" + worktree.string() + "'", folder);
        projects += std::string(r ? "," : "") + "{\"path\":\"" + folder.string() + "\",\"name\":\"" + name + "\"}";
      }
      projects += "]}";
    }
    testing::write_file(data / "projects.json", projects + "]}");
  }
};

// One side: starts the program over `data` and calls `command`; the settle ends the program.
struct StartAndCall {
  const Data& data;
  std::string command;
  std::string args;
  std::unique_ptr<HeadlessIde> ide;
  std::optional<std::string> failure;

  bench::Turn turn() {
    return {.run =
                [this] {
                  ide = morvik::ide::test::start_headless_in(data.dir.path(), {});
                  auto answer = ide->call(command, args);
                  if (!answer.ok) failure = answer.text;
                },
            .settle = [this] { ide.reset(); }};
  }
};

void measure(benchmark::State& state, const std::string& command, const std::string& args) {
  static const Data listed(true);
  static const Data none(false);
  StartAndCall ours{listed, command, args, nullptr, std::nullopt};
  StartAndCall baseline{none, command, args, nullptr, std::nullopt};
  bench::take_turns(state, ours.turn(), baseline.turn());
  if (ours.failure) state.SkipWithError(ours.failure->c_str());
  if (baseline.failure) state.SkipWithError(baseline.failure->c_str());
}

void BoardListAfterStart(benchmark::State& state) { measure(state, "board_list", R"({"seat":{"level":"main"}})"); }
BENCHMARK(BoardListAfterStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

void SessionsListAfterStart(benchmark::State& state) { measure(state, "sessions_list", "{}"); }
BENCHMARK(SessionsListAfterStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
