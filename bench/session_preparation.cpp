// Preparing a Claude Code helper that gets three connectors from two projects: the connectors
// worked out, the proof record read, the verdict noted on the projects' connections, and the three
// files written. The baseline in the same run writes the same three files by themselves, so the
// difference is what preparation adds to its own file writes.

#include "ide/sessions/session_preparation.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "bench/tools/connector_fixture.hpp"
#include "ide/app/main_state.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  morvik::testing::TempDir dir;
  fs::path data = dir / "data";
  std::shared_ptr<MainState> main;
  ToolServerRecord endpoint{"http://127.0.0.1:5123/mcp", data / "sessions"};
  Session helper;

  Fixture() {
    morvik::testing::write_file(
        data / "projects.json",
        R"({"projects": [{"name": "Shop", "repositories": [{"path": "/src/shop", "name": "shop"}]},)"
        R"( {"name": "Lab", "repositories": [{"path": "/src/shop", "name": "shop"}]}]})");
    main = std::make_shared<MainState>(MainState::Basics{data, dir / "worktrees", "20250101-000000-1", nullptr});
    main->projects = ProjectsStore::load(data);
    (void)save_project_connections(
        data, Connections{"Shop", {}, {bench::agents_connector("designs"), bench::agents_connector("board")}, {}});
    (void)save_project_connections(data, Connections{"Lab", {}, {bench::agents_connector("sheets")}, {}});
    helper.id = "s-1";
    helper.role = SessionRole::agent;
    helper.agent = AgentKind::claude;
    helper.repo_path = "/src/shop";
    helper.key = std::string(64, 'a');
  }
};

void BM_PrepareHelperWithConnectors(benchmark::State& state) {
  Fixture f;
  const PreparationServices services{
      .claude_version = [] { return std::optional<std::string>("2.1.295 (Claude Code)"); },
      .bash_found = [] { return true; },
      .start_proof = {}};
  for (auto _ : state) {
    auto prepared = prepare_session(*f.main->sessions_context, f.endpoint, f.helper, services);
    if (!prepared || !*prepared) {
      state.SkipWithError("no connectors were prepared");
      return;
    }
  }
}
BENCHMARK(BM_PrepareHelperWithConnectors)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void write_whole(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

// The same three files, with the bytes preparation wrote, written whole and nothing else.
void BM_BaselineTheThreeFileWrites(benchmark::State& state) {
  Fixture f;
  const PreparationServices services{
      .claude_version = [] { return std::optional<std::string>("2.1.295 (Claude Code)"); },
      .bash_found = [] { return true; },
      .start_proof = {}};
  (void)prepare_session(*f.main->sessions_context, f.endpoint, f.helper, services);
  const fs::path folder = f.endpoint.sessions_folder;
  const std::string settings = morvik::testing::read_file(folder / "s-1.settings.json");
  const std::string mcp = morvik::testing::read_file(folder / "s-1.mcp.json");
  const std::string gate = morvik::testing::read_file(folder / "s-1.gate");
  for (auto _ : state) {
    write_whole(folder / "s-1.mcp.json", mcp);
    write_whole(folder / "s-1.gate", gate);
    write_whole(folder / "s-1.settings.json", settings);
  }
}
BENCHMARK(BM_BaselineTheThreeFileWrites)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
}  // namespace morvik::ide

BENCHMARK_MAIN();
