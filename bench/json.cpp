// Reading an event log: 100k lines, about 25 MB, each one JSON object of the event log's shape
// (time, kind, five optional texts, summary, a free payload). Measured: the event log's own reading
// of every line, our parse alone, and the baseline nlohmann::json::parse of the same lines.
// The figure that matters is the ratio of the first to the baseline (lines per second).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.hpp"
#include "ide/events/event_log.hpp"

namespace {

namespace json = morvik::json;

// Lines like the event log writes them: all nine keys, nulls for what is absent, a summary of
// plain words with the odd escape or accented letter, a payload object of a few members.
const std::vector<std::string>& event_lines() {
  static const std::vector<std::string> lines = [] {
    std::mt19937_64 rng(42);
    const char* kinds[] = {"session-started", "landed", "checkpoint", "card-raised", "agent-stopped", "plan-changed"};
    const char* words[] = {"the",           "agent",   "finished", "work",        "on",    "branch",
                           "feature/login", "tests",   "passed",   "caf\xC3\xA9", "build", "\\\"quoted\\\"",
                           "repository",    "landing", "review",   "done"};
    std::vector<std::string> out;
    out.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
      std::string summary;
      int n = 1 + static_cast<int>(rng() % 4);
      for (int w = 0; w < n; ++w) {
        if (w) summary += ' ';
        summary += words[rng() % std::size(words)];
      }
      bool has_session = rng() % 4 != 0;
      std::string line = "{\"at\":" + std::to_string(1'760'000'000 + i) + ",\"kind\":\"" + kinds[rng() % 6] +
                         "\",\"project\":\"shop-" + std::to_string(rng() % 20) +
                         "\",\"repository\":" + (rng() % 3 ? "\"C:\\\\work\\\\shop-api\"" : "null") +
                         ",\"session\":" + (has_session ? "\"s-" + std::to_string(rng() % 1000) + "\"" : "null") +
                         ",\"label\":" + (has_session ? "\"Agent " + std::to_string(rng() % 50) + "\"" : "null") +
                         ",\"by\":\"Ada Lovelace\",\"summary\":\"" + summary + "\",\"payload\":";
      if (rng() % 5 == 0) {
        line += "null";
      } else {
        line += "{\"branch\":\"feature/x-" + std::to_string(rng() % 100) +
                "\",\"commits\":" + std::to_string(rng() % 40) +
                ",\"files\":[\"src/a.rs\",\"src/b.rs\"],\"ok\":true,\"ratio\":0." + std::to_string(rng() % 1000) + "}";
      }
      line += "}";
      out.push_back(std::move(line));
    }
    return out;
  }();
  return lines;
}

void set_counters(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const auto& l : event_lines()) bytes += l.size() + 1;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * event_lines().size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ReadEventsTyped(benchmark::State& state) {
  const auto& lines = event_lines();
  for (auto _ : state) {
    std::size_t read = 0;
    for (const auto& line : lines) {
      auto event = morvik::ide::deserialize_event(line);
      read += event.has_value();
      benchmark::DoNotOptimize(event);
    }
    if (read != lines.size()) state.SkipWithError("a line did not read");
  }
  set_counters(state);
  std::size_t bytes = 0;
  for (const auto& l : lines) bytes += l.size() + 1;
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ParseEventsOnly(benchmark::State& state) {
  const auto& lines = event_lines();
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto doc = json::parse_partial(line);
      benchmark::DoNotOptimize(doc.root());
    }
  }
  set_counters(state);
}

void BM_NlohmannParseBaseline(benchmark::State& state) {
  const auto& lines = event_lines();
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto j = nlohmann::json::parse(line);
      benchmark::DoNotOptimize(j);
    }
  }
  set_counters(state);
}

BENCHMARK(BM_ReadEventsTyped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseEventsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
