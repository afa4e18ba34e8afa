// Reading the largest records that the interface and the agents send: a `setFeatures` host call
// of 1,000 feature records through `loop_call` (target: under 10 ms), and a `report_review` tool
// call of 2 MB of findings, its input read from a parsed value and from buffered content (target:
// at least 50 MB/s each). Each counts the parse of the text; the baseline is nlohmann's parse of
// the same text, and our parse alone shows what the typed reading adds.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "common/json/read.hpp"
#include "ide/loop_host/host_call.hpp"
#include "ide/mv_door/tool_call.hpp"

namespace {

namespace json = morvik::json;
namespace door = morvik::ide::door;
namespace loop_host = morvik::ide::loop_host;

// `loop_call`'s arguments: a `setFeatures` call of 1,000 records in the release notes' full shape.
const std::string& features_args() {
  // The lambda runs on the first call and the static keeps its text, so later calls return the
  // same string. Callers fetch it before their timed loop, which keeps the building out of the
  // measurement.
  static const std::string text = [] {
    // A fixed seed gives the same text in every run of a build, so timings of separate runs
    // compare.
    std::mt19937_64 rng(7);
    const char* kinds[] = {"added", "fixed", "changed"};
    std::string records;
    for (int i = 0; i < 1000; ++i) {
      if (i) records += ',';
      std::string n = std::to_string(i);
      // The two evidence entries differ in shape, one an object and one a positional array, so the
      // reader has to take both. For i = 250 the version is 0.2.0 and the day is 1 + 250 % 9 = 8;
      // the day stays within 1 to 9, so one digit after the written 0 is enough.
      records +=
          R"({"id":"F-)" + n + R"(","kind":")" + kinds[rng() % 3] + R"(","title":"The person can do thing )" + n +
          R"( from the build room","for":["builders","designers"],"why":{"item":"I-)" + n +
          R"(","report":null,"decision":"D-)" + std::to_string(rng() % 300) +
          R"("},"evidence":[{"kind":"test","file":"clips/f)" + n +
          R"(.mp4","verified":true,"from":"ci"},["screenshot","shots/f)" + n +
          R"(.png",false,"look check"]],"showMe":{"room":"build","point":"the run button"},"limits":["one build at a time","not on remote machines"],"shipped":{"version":"0.)" +
          std::to_string(i / 100) + R"(.0","at":"2025-05-0)" + std::to_string(1 + i % 9) + R"(","commit":"c0ffee)" + n +
          R"(","label":"May"},"credit":{"name":"Ada","consented":true},"detail":"A longer paragraph that the release notes show.","hero":"f.png"})";
    }
    // The tail closes the records array, then the input, the inner call and the outer object, in
    // that order.
    return R"({"call":{"call":"setFeatures","input":{"records":[)" + records + "]}}}";
  }();
  return text;
}

// A `report_review` input of about 2 MB: findings with paths, summaries and a few lines of evidence.
const std::string& review_input() {
  static const std::string text = [] {
    std::mt19937_64 rng(11);
    const char* outcomes[] = {"note", "attention", "blocking"};
    std::string findings;
    // The size ends this loop, not a count: the finding that reaches 2,000,000 bytes is the last,
    // so the text ends slightly above that.
    for (int i = 0; findings.size() < 2'000'000; ++i) {
      if (i) findings += ',';
      std::string n = std::to_string(i);
      // The later pieces use the delimiter J because their text holds a parenthesis followed by a
      // quote, which would end a plain raw string early. The backslashes before the quotes around
      // token reach the JSON as escapes, so the parser has to decode them.
      findings +=
          R"({"id":"review:)" + n + R"(:src/app/module)" + std::to_string(rng() % 90) + R"(.ts","code":"R)" +
          std::to_string(rng() % 40) + R"(","outcome":")" + outcomes[rng() % 3] + R"(","path":"src/app/module)" +
          std::to_string(rng() % 90) +
          R"(.ts","summary":"The handler reads the session before it checks that the caller is signed in, so a stale \"token\" passes.","evidence":["line )" +
          std::to_string(rng() % 500) + R"J(: const s = read_session(req)","line )J" + std::to_string(rng() % 500) +
          R"J(: if (!s.user) return","the test login_without_token passes on main"]})J";
    }
    return R"({"findings":[)" + findings + "]}";
  }();
  return text;
}

void BM_SetFeatures1000ThroughLoopCall(benchmark::State& state) {
  const std::string& text = features_args();
  for (auto _ : state) {
    auto args = json::parse(text, json::Keys::last_wins);
    auto call = loop_host::read_loop_call(args->root());
    // The count is checked as well as success, so a reading that dropped records can't pass as a
    // fast one. The payload is touched only once the call is known to have been read.
    if (!call || std::get<loop_host::SetFeatures>(call->payload).records.size() != 1000) {
      state.SkipWithError("the call did not read");
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      break;
    }
    benchmark::DoNotOptimize(call);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The tree is built and freed inside each iteration, as the parsed values are in the benchmarks
// this stands beside.
void nlohmann_baseline(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto j = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SetFeatures1000NlohmannBaseline(benchmark::State& state) { nlohmann_baseline(state, features_args()); }

// The road picks both the key mode of the parse and the reader, so the two choices below must
// change together.
void review(benchmark::State& state, json::Road road) {
  const std::string& text = review_input();
  for (auto _ : state) {
    auto input = json::parse(text, road == json::Road::value ? json::Keys::last_wins : json::Keys::keep_repeated);
    auto call = road == json::Road::value
                    ? door::read_tool_input(door::ToolKind::report_review, input->root())
                    : door::read_tool_input_from_content(door::ToolKind::report_review, input->root());
    if (!call) {
      state.SkipWithError("the review did not read");
      break;
    }
    benchmark::DoNotOptimize(call);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_ReportReview2MBFromValue(benchmark::State& state) { review(state, json::Road::value); }
void BM_ReportReview2MBFromContent(benchmark::State& state) { review(state, json::Road::content); }

// Parses with the key mode of the value road, so its time is to be subtracted from
// BM_ReportReview2MBFromValue; the content road parses with another mode.
void BM_ReportReview2MBParseOnly(benchmark::State& state) {
  const std::string& text = review_input();
  for (auto _ : state) {
    auto doc = json::parse(text, json::Keys::last_wins);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReportReview2MBNlohmannBaseline(benchmark::State& state) { nlohmann_baseline(state, review_input()); }

BENCHMARK(BM_SetFeatures1000ThroughLoopCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetFeatures1000NlohmannBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportReview2MBFromValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportReview2MBFromContent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportReview2MBParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportReview2MBNlohmannBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
