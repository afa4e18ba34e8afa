// Checking a large extension manifest: 1,000 actions, each with its doors, tool and run, about
// 256 KiB of text. Measured: `parse_manifest_text` with the built-in host profile (the strict read,
// every check against the profile and the record reading), and the baseline, the strict JSON read
// of the same text alone. The figure that matters is the ratio of the first to the baseline.

#include <benchmark/benchmark.h>

#include <string>

#include "common/json/value.hpp"
#include "extensions-model/validation/validate.hpp"

namespace {

namespace json = morvik::json;
namespace extensions = morvik::extensions;

const std::string& big_manifest() {
  static const std::string text = [] {
    // Ids and tool names spell their number in letters: a name ending in a number is a versioned one.
    const auto letters = [](int i) {
      std::string s;
      for (char c : std::to_string(i)) s.push_back(static_cast<char>('a' + (c - '0')));
      return s;
    };
    std::string actions;
    for (int i = 0; i < 1000; ++i) {
      const std::string id = "act-" + letters(i);
      actions += std::string(i ? "," : "") + R"({"id":")" + id + R"(","plain":"Does thing number )" +
                 std::to_string(i) + R"( for the person, described at some length",)" + R"("palette":["Thing )" +
                 std::to_string(i) + R"(","Another way to say thing"],)" +
                 R"("hand":{"open":"the command palette and the panel's menu"},)" +
                 R"("talk":{"open":"the tool agents call for it"},"tool":{"name":"tool_)" + letters(i) +
                 R"(","title":"Thing","description":"Does the thing for an agent that asks, with care",)" +
                 R"("inputSchema":{"type":"object","properties":{"what":{"type":"string"}}}},)" +
                 R"("gate":"personTaps","reach":"every","appears":"always","run":{"say":"Done with )" +
                 std::to_string(i) + R"("}})";
    }
    return R"({"id":"morvik.many","name":"Many","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)"
           R"("kind":["pack"],"permissions":{"actions:register":{"why":"it adds its actions"}},)"
           R"("contributes":{"actions":[)" +
           actions + "]}}";
  }();
  return text;
}

void BM_StrictJsonRead(benchmark::State& state) {
  const std::string& text = big_manifest();
  for (auto _ : state) {
    auto doc = json::parse(text, json::Keys::last_wins);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StrictJsonRead)->Unit(benchmark::kMillisecond);

void BM_ParseManifestText(benchmark::State& state) {
  const std::string& text = big_manifest();
  const auto& host = extensions::built_in_host_profile();
  if (!extensions::parse_manifest_text(text, host)) state.SkipWithError("the manifest was refused");
  for (auto _ : state) {
    auto verdict = extensions::parse_manifest_text(text, host);
    benchmark::DoNotOptimize(verdict);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseManifestText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
