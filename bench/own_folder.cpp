// What opening a store's file from the program's own folder down costs: a state read of a 4 KiB
// record, a 120-byte append to a log and a whole write of the record (without the flush, so the
// disk's own time does not hide the difference), each of a file of the data folder itself (as the
// board, the inbox and the event log are kept) and of one a folder below it (connections/,
// sessions/, recipes/). The baseline in the same run is the same call on the same path with the
// folder not marked, as every call was made before. Run with
// --benchmark_enable_random_interleaving=true and repetitions, and read the ratios.

#include "common/fs/own_folder.hpp"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/fs/append.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"

namespace {

namespace stdfs = std::filesystem;

// A data folder with one record and one log, in the folder itself or in its connections folder,
// removed when it goes.
struct DataFolder {
  explicit DataFolder(bool nested) : place(nested ? "connections" : ".") {
    std::string made = (stdfs::temp_directory_path() / "morvik-bench-XXXXXX").string();
    if (::mkdtemp(made.data()) == nullptr) throw std::runtime_error("no temporary folder");
    data = stdfs::path(made) / "data";
    (void)morvik::fs::write_file_atomic(record(), record_bytes());
    (void)morvik::fs::append_to_file(log(), "", {.make_folders = true});
  }
  ~DataFolder() {
    std::error_code ignored;
    stdfs::remove_all(data.parent_path(), ignored);
  }
  stdfs::path record() const { return (data / place / "web-e62b2b51.json").lexically_normal(); }
  stdfs::path log() const { return (data / place / "events.jsonl").lexically_normal(); }
  static const std::string& record_bytes() {
    static const std::string bytes = [] {
      std::string text = "{\n  \"project\": \"web\",\n  \"connections\": [\n";
      while (text.size() < 4000) text += "    {\"name\": \"github\", \"addedAt\": 1760000000, \"helpers\": []},\n";
      return text + "    {}\n  ]\n}\n";
    }();
    return bytes;
  }
  std::string place;
  stdfs::path data;
};

// The folder marked as the program's own for the run, or not.
std::unique_ptr<morvik::fs::OwnFolderMark> mark_of(const DataFolder& folder, benchmark::State& state) {
  return state.range(0) != 0 ? std::make_unique<morvik::fs::OwnFolderMark>(folder.data) : nullptr;
}

void BM_StateRead(benchmark::State& state) {
  const DataFolder folder(state.range(1) != 0);
  const auto mark = mark_of(folder, state);
  for (auto _ : state) {
    auto read = morvik::fs::read_state_file(folder.record(), morvik::fs::k_state_file_limit);
    if (!read) state.SkipWithError(read.error().sentence().c_str());
    benchmark::DoNotOptimize(read);
  }
}

void BM_Append(benchmark::State& state) {
  const DataFolder folder(state.range(1) != 0);
  const auto mark = mark_of(folder, state);
  const std::string line(119, 'x');
  for (auto _ : state) {
    if (auto appended = morvik::fs::append_to_file(folder.log(), line + "\n"); !appended)
      state.SkipWithError(appended.error().sentence().c_str());
  }
}

void BM_WholeWrite(benchmark::State& state) {
  const DataFolder folder(state.range(1) != 0);
  const auto mark = mark_of(folder, state);
  for (auto _ : state) {
    if (auto written = morvik::fs::write_file_atomic(folder.record(), DataFolder::record_bytes(), {.flush = false});
        !written)
      state.SkipWithError(written.error().sentence().c_str());
  }
}

// own 0: the folder not marked (the baseline), 1: marked as the program's own; nested 0: a file of
// the data folder itself, 1: of a folder in it.
BENCHMARK(BM_StateRead)->ArgNames({"own", "nested"})->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(BM_Append)->ArgNames({"own", "nested"})->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(BM_WholeWrite)->ArgNames({"own", "nested"})->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
