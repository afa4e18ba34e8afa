// An extension reading a 4 MiB file of its data folder through `files.read`, as a program's action
// does: the request lifted from the guest, the scope checked, the file opened beneath the folder
// and read, the bytes lowered into the guest's memory. The baseline in the same run is reading the
// same file with common/fs.

#include <benchmark/benchmark.h>

#include "common/fs/read_file.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/loading.hpp"
#include "extensions-host/program_thread.hpp"

namespace {

using namespace morvik::extensions;

constexpr std::size_t k_size = 4 * 1024 * 1024;

// Reads data:big and answers "done". Every allocation is placed at 64 KiB, the memory grown to fit
// once, so the calls do not pile up the bytes they read.
const testing::Guest k_reader{
    .run_action =
        "(call $read (i32.const 1) (i32.const 0) (i32.const 0) (i32.const 96) (i32.const 3) "
        "(i32.const 2048)) (call $ok_text (i32.const 64) (i32.const 4))",
    .realloc =
        "(local $pages i32) (local.set $pages (i32.add (i32.shr_u (i32.add (i32.const 65536) (local.get "
        "$size)) (i32.const 16)) (i32.const 1))) (if (i32.lt_u (memory.size) (local.get $pages)) (then (drop "
        "(memory.grow (i32.sub (local.get $pages) (memory.size)))))) (i32.const 65536)",
    .imports = R"((import "morvik:extension/files" "read" (func $read (param i32 i32 i32 i32 i32 i32))))",
    .extra = R"((data (i32.const 96) "big"))"};

struct Reader {
  Reader() {
    f.install("bench.reader", "Reader", testing::guest_components({k_reader}).at(0),
              R"({"fs:read": {"paths": ["data:"], "why": "r"}})");
    morvik::testing::write_file(file(), std::string(k_size, 'r'));
  }
  std::filesystem::path file() const { return f.folder("bench.reader") / "data" / "big"; }
  testing::HostFixture f;
};

void BM_CommonFsRead(benchmark::State& state) {
  Reader r;
  for (auto _ : state) {
    auto bytes = morvik::fs::read_file(r.file(), k_size);
    if (!bytes) state.SkipWithError("the file could not be read");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_size));
}

void BM_FilesReadThroughTheHost(benchmark::State& state) {
  Reader r;
  if (!load_extension(r.f.host, "bench.reader")) {
    state.SkipWithError("the program did not load");
    return;
  }
  for (auto _ : state) {
    auto answer = run_program_action(*r.f.host, "bench.reader", "read", std::nullopt, "{}");
    if (!answer || *answer != "done") state.SkipWithError(answer ? answer->c_str() : answer.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_size));
  (void)unload_extension(*r.f.host, "bench.reader");
}

BENCHMARK(BM_CommonFsRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilesReadThroughTheHost)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
