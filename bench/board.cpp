// The work board and the history: one board change on a board of 2,000 items (against writing the
// same bytes whole through a sibling, the floor of any change), the team view over 300 sessions and
// 3,000 items (against taking the two copies it starts from), and the history statistics over
// 64 MiB of event files, first and cached (against reading the same bytes in chunks). The figures
// that matter are the ratios to the baselines of the same run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/fs/write_atomic.hpp"
#include "ide/app/main_state.hpp"
#include "ide/board/board_ops.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/board/team_view.hpp"
#include "ide/events/event_log.hpp"
#include "ide/events/event_log_files.hpp"
#include "ide/events/history_stats.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace {

using namespace morvik::ide;
namespace fs = std::filesystem;

// Builds an item from its number and owner alone, so boards of equal size and owner count hold
// equal items. Only the id, title, owner and the three times vary: item 1000 is w1000, created and
// started at 1,760,001,000 and changed 60 later.
BoardItem item_of(std::uint64_t n, std::string owner) {
  BoardItem item;
  item.id = "w" + std::to_string(n);
  item.seat = Seat{OrchestratorLevel::project, "shop", std::nullopt};
  item.title = "Tests for the cart API, part " + std::to_string(n);
  item.work = IdeReleaseWork{};
  item.raised_at = RaisedAt{Tier::project, "shop", std::nullopt, "s1", false};
  item.address = MainAddress{};
  item.owner = Owner{std::move(owner), "Builder", SessionRole::agent, std::nullopt};
  item.status = ItemStatus::working;
  item.started_at = 1'760'000'000 + n;
  item.group = ItemGroup::working;
  item.evidence = Evidence{Commit{"0123456789abcdef0123", "feature/x"}, Tests{120, 0, "unit"}, std::nullopt};
  item.created_at = 1'760'000'000 + n;
  item.changed_at = item.created_at + 60;
  return item;
}

// Puts one list both in the file and in the store's memory, so a change made through the store
// starts from a file of full size. The file has to be written first, because the list is then
// moved into the store. `owners` is a divisor and must not be zero.
std::shared_ptr<BoardStore> board_of(const fs::path& file, std::size_t items, std::size_t owners) {
  auto store = load_board(file);
  std::vector<BoardItem> list;
  // Ids count from 1 and owners go round by remainder: with 50 owners, item 49 belongs to s49,
  // item 50 to s0 and item 51 to s1, so 2,000 items give each owner 40.
  for (std::size_t i = 1; i <= items; ++i) list.push_back(item_of(i, "s" + std::to_string(i % owners)));
  (void)write_board_file(file, list);
  (*store->board.lock())->items = std::move(list);
  return store;
}

void BM_BoardMoveOf2000Items(benchmark::State& state) {
  morvik::testing::TempDir dir;
  auto store = board_of(dir / "board.jsonl", 2000, 50);
  bool blocked = false;
  for (auto _ : state) {
    // The item starts as working, so the first round asks for blocked, the second for working
    // again, and so on. Each round therefore asks for a status the item does not have yet.
    blocked = !blocked;
    if (!move_board_item(*store, "w1000", blocked ? ItemStatus::blocked : ItemStatus::working, std::nullopt))
      state.SkipWithError("the move was refused");
  }
  state.counters["file_KB"] = static_cast<double>(fs::file_size(dir / "board.jsonl")) / 1e3;
}

void BM_WriteBoardBytesBaseline(benchmark::State& state) {
  morvik::testing::TempDir dir;
  auto store = board_of(dir / "board.jsonl", 2000, 50);
  // The bytes are read once before the loop, so only the write is timed. They go to copy.jsonl,
  // which the first round creates and later rounds replace.
  const std::string bytes = morvik::testing::read_file(dir / "board.jsonl");
  for (auto _ : state) (void)morvik::fs::write_file_atomic(dir / "copy.jsonl", bytes);
}

// Registers 300 sessions: one main orchestrator, 10 for projects, 30 for repositories and 259
// helpers. The project names, repository paths and session ids are spelled out separately in each
// loop and have to stay in step, since they are what ties a session to its repository and an item
// to its owner.
struct TeamFixture {
  TeamFixture() {
    main = std::make_shared<MainState>(MainState::Basics{dir / "data", dir / "wt", "20250307-091502-4242", {}});
    std::vector<Project> projects;
    for (int p = 0; p < 10; ++p) {
      Project project{.name = "p" + std::to_string(p)};
      for (int r = 0; r < 3; ++r)
        project.repositories.push_back({.path = "/src/p" + std::to_string(p) + "/r" + std::to_string(r), .name = "r"});
      projects.push_back(std::move(project));
    }
    main->projects = std::make_shared<ProjectsStore>(dir / "data" / "projects.json", projects);
    main->events = std::make_shared<EventLog>(dir / "data" / "events.jsonl");
    (void)register_session(
        *main->sessions,
        Session{.id = "m", .role = SessionRole::orchestrator, .label = "Main", .level = OrchestratorLevel::main});
    for (int p = 0; p < 10; ++p) {
      const std::string project = "p" + std::to_string(p);
      (void)register_session(*main->sessions, Session{.id = project,
                                                      .role = SessionRole::orchestrator,
                                                      .project = project,
                                                      .label = project,
                                                      .level = OrchestratorLevel::project});
      for (int r = 0; r < 3; ++r) {
        // Must match the paths given to the projects above: repository 1 of p3 is /src/p3/r1, and
        // its orchestrator has the id p3r1.
        const std::string repo = "/src/" + project + "/r" + std::to_string(r);
        (void)register_session(*main->sessions, Session{.id = project + "r" + std::to_string(r),
                                                        .role = SessionRole::orchestrator,
                                                        .project = project,
                                                        .repo_path = repo,
                                                        .label = "repo",
                                                        .level = OrchestratorLevel::repository});
      }
    }
    // As 10 and 3 share no factor, every 30 helpers in a row cover each of the 30 repositories
    // once. /src/p3/r1 gets s13, s43 and so on up to s253, nine in all, of which s133 is not live
    // because 133 divides by 7.
    for (int h = 0; h < 259; ++h) {
      const std::string repo = "/src/p" + std::to_string(h % 10) + "/r" + std::to_string(h % 3);
      (void)register_session(*main->sessions, Session{.id = "s" + std::to_string(h),
                                                      .role = SessionRole::agent,
                                                      .repo_path = repo,
                                                      .label = "Helper",
                                                      .live = h % 7 != 0});
    }
    // The owner count equals the number of helpers, so the owners s0 to s258 are all registered
    // sessions. Change both together.
    main->board = board_of(dir / "data" / "board.jsonl", 3000, 259);
  }
  // Declared before `main` so that the folder exists when the constructor builds paths in it, and
  // is destroyed only after this pointer to the state is gone.
  morvik::testing::TempDir dir;
  std::shared_ptr<MainState> main;
};

void BM_TeamOf300Sessions3000Items(benchmark::State& state) {
  TeamFixture f;
  std::size_t members = 0;
  const BoardReach reach{f.main->board, f.main->sessions, f.main->projects,
                         f.main->inbox, f.main->events,   f.main->conduct};
  // The id is that of a repository orchestrator from the fixture. The fixture and the reach are
  // built outside the loop, so neither is timed.
  for (auto _ : state) members = team_of(reach, "p3r1")->size();
  state.counters["members"] = static_cast<double>(members);
}

void BM_TeamCopiesBaseline(benchmark::State& state) {
  TeamFixture f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sessions_snapshot(*f.main->sessions));
    benchmark::DoNotOptimize(board_snapshot(*f.main->board));
  }
}

// 64 MiB of event lines in sixteen files of 4 MiB: fifteen earlier ones and the current one.
const fs::path& history_folder() {
  static morvik::testing::TempDir dir;
  // A static's initializer runs once, so the files are written on the first call and shared by the
  // history benchmarks of this process. They must leave the folder as they found it.
  static const bool made = [] {
    std::string line;
    std::uint64_t at = 1'700'000'000;
    for (int file = 0; file < 16; ++file) {
      std::string text;
      // The size is checked between lines, so a file ends with a whole line and slightly exceeds 4
      // MiB. `at` runs on from file to file, which leaves the newest events in the current one.
      while (text.size() < (std::size_t{4} << 20)) {
        text +=
            R"({"at":)" + std::to_string(at) +
            R"(,"kind":"landed","project":"shop","session":"s1","label":"Builder","summary":"The agent finished its )"
            R"(work on feature/login and the tests passed."})"
            "\n";
        at += 7;
      }
      const fs::path name = file == 15 ? dir / "events.jsonl" : next_event_log_path(dir / "events.jsonl", at);
      std::ofstream(name, std::ios::binary) << text;
    }
    return true;
  }();
  (void)made;
  return dir.path();
}

void BM_HistoryStatsFirst(benchmark::State& state) {
  const fs::path source = history_folder();
  std::uint64_t round = 0;
  for (auto _ : state) {
    // A folder of new names each time (links to the same files): nothing of it is cached yet.
    state.PauseTiming();
    // A sibling of the source folder, named with -1, -2 and so on, stays on the same file system,
    // which hard links require.
    const fs::path copy = source.parent_path() / (source.filename().string() + "-" + std::to_string(++round));
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(source))
      fs::create_hard_link(entry.path(), copy / entry.path().filename());
    EventLog log(copy / "events.jsonl");
    state.ResumeTiming();
    benchmark::DoNotOptimize(history_stats(log, morvik::now_secs()));
    state.PauseTiming();
    // Takes away only this round's links. The data stays, because the source folder still links to
    // it.
    fs::remove_all(copy);
    state.ResumeTiming();
  }
}

void BM_HistoryStatsCached(benchmark::State& state) {
  // The call before the loop takes the first reading of this log, which leaves the repeated ones
  // to be timed.
  EventLog log(history_folder() / "events.jsonl");
  (void)history_stats(log, morvik::now_secs());
  for (auto _ : state) benchmark::DoNotOptimize(history_stats(log, morvik::now_secs()));
}

void BM_ReadHistoryBytesBaseline(benchmark::State& state) {
  std::string chunk(std::size_t{1} << 20, '\0');
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (const auto& entry : fs::directory_iterator(history_folder())) {
      // The last read of a file comes up short and fails the stream, so the byte count is tested
      // too. A file 100 bytes over 4 MiB takes four full reads, one of 100 bytes and an empty one
      // that ends the loop.
      std::ifstream in(entry.path(), std::ios::binary);
      while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) total += in.gcount();
    }
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(BM_BoardMoveOf2000Items)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBoardBytesBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeamOf300Sessions3000Items)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeamCopiesBaseline)->Unit(benchmark::kMillisecond);
// Three fixed rounds, as for the byte-reading baseline below; without a fixed count the library
// picks one from the time measured.
BENCHMARK(BM_HistoryStatsFirst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HistoryStatsCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHistoryBytesBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
