// `extensions_list` with 100 installed extensions, as the Extensions room asks for it: each folder
// listed, its manifest read and checked, its choices, enrolled skills and waiting change read, and
// the list written. The baseline in the same run reads the same manifest and choices files raw.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "common/fs/read_file.hpp"
#include "ide/extensions/extension_list.hpp"
#include "ide/extensions/library_start.hpp"
#include "testsupport/testsupport.hpp"

namespace {

constexpr int k_extensions = 100;

struct Installed {
  Installed() {
    store.folder = dir / "extensions";
    for (int i = 0; i < k_extensions; ++i) {
      const std::string id = "morvik.e" + std::to_string(i);
      morvik::testing::write_file(store.folder / id / "manifest.json",
                                  R"({"id":")" + id +
                                      R"(","name":"Notes",)"
                                      R"("publisher":"morvik","version":"1.0.0","ide_api":"^0.1","kind":["pack"],)"
                                      R"("permissions":{},"contributes":{},)"
                                      R"("description":"An extension of the benchmark."})");
      morvik::testing::write_file(store.folder / id / "choices.json",
                                  R"({"enabled":true,"granted":{},"grantedAt":1,"grantedBy":"Ada","contentHash":"h"})");
    }
  }
  morvik::testing::TempDir dir;
  morvik::ide::ExtensionsStore store;
};

const Installed& installed() {
  static const Installed k;
  return k;
}

void BM_ReadManifestsAndChoicesRaw(benchmark::State& state) {
  const auto& folder = installed().store.folder;
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      for (const char* name : {"manifest.json", "choices.json"})
        bytes += morvik::fs::read_file(entry.path() / name, morvik::fs::k_state_file_limit)->size();
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_ExtensionsList(benchmark::State& state) {
  for (auto _ : state) {
    const std::string list = morvik::ide::extensions_list_json(installed().store);
    if (list.size() < 100) state.SkipWithError("the list is empty");
    benchmark::DoNotOptimize(list);
  }
}

}  // namespace

BENCHMARK(BM_ReadManifestsAndChoicesRaw)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ExtensionsList)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
