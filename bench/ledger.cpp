// The ledger parse on synthetic ledgers of about 300 bytes a record: growth from 1k to 20k records
// must stay linear, and the adversarial shapes (an unterminated fence near the top, thousands of
// inline comments, every record inside an HTML comment) must cost about what a plain ledger does.
// Compare BM_ParseLedger/20000 with /5000, and each adversarial case with BM_ParseLedger/5000.

#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/ledger/parse.hpp"

namespace {

using morvik::engine::ledger::parse_ledger;

enum class Shape { plain, unterminated_fence, inline_comments, all_commented };

std::string record(int n, Shape shape) {
  const std::string id = std::to_string(n);
  std::string r;
  if (shape == Shape::all_commented) r += "<!--\n";
  r += "### D-" + std::string(4 - std::min<std::size_t>(4, id.size()), '0') + id + " — the platform decision " + id +
       "\n";
  r += "- **Status:** locked — recorded 2026-07-02\n";
  r += "- **Warrant:** ratified\n";
  r += "- **Recorded by:** a person — **Standing:** owner\n";
  r += "- **Holds until:** 2027-01-31\n";
  r += shape == Shape::inline_comments ? "- **Reason:** because <!-- a note --> the team agreed on it\n"
                                       : "- **Reason:** because the team agreed on it after the review\n";
  if (shape == Shape::all_commented) r += "-->\n";
  r += "\n";
  return r;
}

std::string ledger(int records, Shape shape) {
  std::string text = "# Decisions\n\n| ID | Decision | Rationale | Status |\n|----|----|----|----|\n";
  if (shape == Shape::unterminated_fence) text += "```\n";
  text += "\n";
  for (int n = 1; n <= records; ++n) text += record(n, shape);
  return text;
}

void run(benchmark::State& state, Shape shape) {
  const std::string text = ledger(static_cast<int>(state.range(0)), shape);
  for (auto _ : state) {
    // A caller hands over the text it decoded from the file and keeps the answer; neither making
    // that copy nor freeing the answer is the parse.
    state.PauseTiming();
    std::string input = text;
    state.ResumeTiming();
    auto parsed = parse_ledger(std::move(input));
    benchmark::DoNotOptimize(parsed);
    state.PauseTiming();
    parsed = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseLedger(benchmark::State& state) { run(state, Shape::plain); }
void BM_ParseLedgerUnterminatedFence(benchmark::State& state) { run(state, Shape::unterminated_fence); }
void BM_ParseLedgerInlineComments(benchmark::State& state) { run(state, Shape::inline_comments); }
void BM_ParseLedgerAllCommented(benchmark::State& state) { run(state, Shape::all_commented); }

BENCHMARK(BM_ParseLedger)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLedgerUnterminatedFence)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLedgerInlineComments)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLedgerAllCommented)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
