// The stored work state: 10k board lines read into items (and the same lines through
// nlohmann::json::parse as the baseline), 100k event lines (about 25 MB) read back by the start-up
// reading of the log, against nlohmann::json::parse of the same lines, one `record_event`, and the
// start-up reading of a 400k-line log (about 100 MB) in alternating runs with reading the same file
// and splitting it into lines.
// The figures that matter are the ratios to the baselines of the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "common/fs/read_file.hpp"
#include "ide/board/board_item.hpp"
#include "ide/board/work_routing.hpp"
#include "ide/events/event_log.hpp"
#include "testsupport/testsupport.hpp"

namespace {

using namespace morvik::ide;

std::string pick(std::mt19937_64& rng, std::initializer_list<const char*> words) {
  return *(words.begin() + rng() % words.size());
}

// Board lines as the board writes them: every kind of work, owners, evidence, parents and the odd
// investigation.
const std::vector<std::string>& board_lines() {
  static const std::vector<std::string> lines = [] {
    std::mt19937_64 rng(7);
    std::vector<std::string> out;
    for (std::uint64_t i = 1; i <= 10'000; ++i) {
      BoardItem item;
      item.id = "w" + std::to_string(i);
      item.seat = Seat{OrchestratorLevel::repository, "shop-" + std::to_string(rng() % 20), "c:\\work\\shop-api"};
      item.title = pick(rng, {"Fix the login screen", "Tests for the \"cart\" API", "Land the café branch"});
      item.raised_at = RaisedAt{Tier::agent, item.seat.project, item.seat.repository, "s-" + std::to_string(rng() % 99),
                                rng() % 2 == 0};
      item.work = rng() % 3 == 0 ? WorkKind(SeenWork{}) : WorkKind(EngineWork{});
      item.address = *check_work_kind(item.work, item.raised_at);
      if (rng() % 2)
        item.owner =
            Owner{"s-" + std::to_string(rng() % 99), "Builder", SessionRole::agent, OrchestratorLevel::project};
      item.status = static_cast<ItemStatus>(rng() % 9);
      item.started_at = 1'760'000'000 + i;
      item.group = group_for_status(item.status, true);
      if (rng() % 3 == 0)
        item.evidence = Evidence{Commit{"0123456789abcdef0123", "feature/x"}, Tests{120, 0, "unit"}, std::nullopt};
      if (rng() % 4 == 0) item.waiting_on = WaitingOnReason{"the compile slot"};
      if (rng() % 2)
        item.parent =
            Parent{Seat{OrchestratorLevel::project, item.seat.project, std::nullopt}, "w" + std::to_string(i / 2 + 1)};
      item.created_at = 1'760'000'000 + i;
      item.changed_at = item.created_at + 60;
      if (rng() % 10 == 0) {
        item.investigation = true;
        item.findings = "F-" + std::to_string(i);
        item.outputs = {"c:\\out\\a", "c:\\out\\b"};
      }
      std::string line;
      serialize_board_item(item, line);
      out.push_back(std::move(line));
    }
    return out;
  }();
  return lines;
}

// `count` event lines as `record_event` writes them, about 250 bytes each.
std::vector<std::string> make_event_lines(std::uint64_t count) {
  std::mt19937_64 rng(11);
  std::vector<std::string> out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    Event e;
    e.at = 1'760'000'000 + i;
    e.kind = pick(rng, {"session-started", "landed", "checkpoint", "asked", "answered", "files-changed"});
    e.project = "shop-" + std::to_string(rng() % 20);
    if (rng() % 3) e.repository = "c:\\work\\shop-api";
    if (rng() % 4) {
      e.session = "s20261217-071500-4242-" + std::to_string(rng() % 1000);
      e.label = "Builder " + std::to_string(rng() % 50);
    }
    e.by = "Ada Lovelace";
    e.summary = pick(rng, {"The agent finished its work on feature/login and the tests passed.",
                           "Asked the person: land the \"café\" branch now that the review is done?",
                           "Checkpoint before the migration of the orders table."});
    if (rng() % 5) {
      e.payload = R"({"branch":"feature/x-)" + std::to_string(rng() % 100) + R"(","commits":)" +
                  std::to_string(rng() % 40) + R"(,"files":["src/a.rs","src/b.rs"],"ok":true})";
    }
    out.push_back(*serialize_event(e));
  }
  return out;
}

const std::vector<std::string>& event_lines() {
  static const std::vector<std::string> lines = make_event_lines(100'000);
  return lines;
}

void BM_ReadBoardLines(benchmark::State& state) {
  const auto& lines = board_lines();
  for (auto _ : state) {
    std::size_t read = 0;
    for (const auto& line : lines) read += parse_board_item(line).has_value();
    if (read != lines.size()) state.SkipWithError("a board line did not read");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}

void BM_BoardLinesNlohmannBaseline(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& line : board_lines()) benchmark::DoNotOptimize(nlohmann::json::parse(line));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * board_lines().size()));
}

// The start-up reading of a log whose current file holds the 100k lines: split, read every line,
// keep the newest 5,000.
void BM_OpenEventLogOf100kLines(benchmark::State& state) {
  morvik::testing::TempDir dir;
  std::size_t bytes = 0;
  {
    std::ofstream out(dir / "events.jsonl", std::ios::binary);
    for (const auto& line : event_lines()) {
      out << line << '\n';
      bytes += line.size() + 1;
    }
  }
  for (auto _ : state) {
    auto log = open_event_log(dir / "events.jsonl");
    if (log->fell_out() != 95'000) state.SkipWithError("the window is not the newest 5,000");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

// The start-up reading of a log whose current file holds 400k lines, beside reading the same file
// whole and splitting it into its non-blank lines, in alternating runs. Counters: the medians of
// both and their ratio.
void BM_OpenEventLogOf400kLinesBesideReadAndSplit(benchmark::State& state) {
  morvik::testing::TempDir dir;
  const std::filesystem::path file = dir / "events.jsonl";
  std::size_t bytes = 0;
  {
    std::ofstream out(file, std::ios::binary);
    for (const auto& line : make_event_lines(400'000)) {
      out << line << '\n';
      bytes += line.size() + 1;
    }
  }
  const EventLogLimits limits{.file_bytes = std::uint64_t{1} << 40, .total_bytes = std::uint64_t{1} << 41};
  std::vector<double> load_ms, split_ms;
  const auto timed = [](auto&& work, std::vector<double>& into) {
    const auto start = std::chrono::steady_clock::now();
    work();
    into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  for (auto _ : state) {
    timed(
        [&] {
          auto text = morvik::fs::read_file(file, morvik::fs::k_state_file_limit);
          if (!text) return state.SkipWithError("the log could not be read");
          std::vector<std::string_view> lines;
          std::string_view rest = *text;
          while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            if (end != 0) lines.push_back(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
          }
          if (lines.size() != 400'000) state.SkipWithError("the file does not hold 400k lines");
          benchmark::DoNotOptimize(lines.data());
        },
        split_ms);
    timed(
        [&] {
          auto log = open_event_log(file, limits);
          if (log->fell_out() != 395'000) state.SkipWithError("the window is not the newest 5,000");
        },
        load_ms);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["load_ms"] = median(load_ms);
  state.counters["read_split_ms"] = median(split_ms);
  state.counters["ratio"] = median(load_ms) / median(split_ms);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ReadEventLines(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t read = 0;
    for (const auto& line : event_lines()) read += deserialize_event(line).has_value();
    if (read != event_lines().size()) state.SkipWithError("an event line did not read");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * event_lines().size()));
}

void BM_EventLinesNlohmannBaseline(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& line : event_lines()) benchmark::DoNotOptimize(nlohmann::json::parse(line));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * event_lines().size()));
}

// One event appended to a file that is far from full, kept in memory and told to one listener.
void BM_RecordEvent(benchmark::State& state) {
  morvik::testing::TempDir dir;
  EventLog log(dir / "events.jsonl", {.file_bytes = std::uint64_t{1} << 40, .total_bytes = std::uint64_t{1} << 41});
  std::size_t heard = 0;
  log.subscribe({}, [&](const Event&) { ++heard; });
  Event event = *deserialize_event(event_lines().front());
  for (auto _ : state) record_event(log, event);
  if (heard != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a listener was not called");
}

BENCHMARK(BM_ReadBoardLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardLinesNlohmannBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEventLogOf100kLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEventLogOf400kLinesBesideReadAndSplit)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEventLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventLinesNlohmannBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordEvent)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
