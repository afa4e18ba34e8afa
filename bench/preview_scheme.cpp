// The preview scheme's handler: serving a large file (streamed, so memory stays flat) and the cost
// of one request when the person has many repositories (the worktree lists come from the cache, so
// no git runs per request). Each is measured beside a baseline that reads the same file directly.

#include "ide/preview/preview_scheme.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "ide/files/file_roots.hpp"
#include "ide/files/room_file_url.hpp"
#include "ide/preview/preview_roots.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvik::ide;

// A whole multiple of the 1 MiB piece the fixture writes, so large.bin has exactly this size and
// the throughput figures, which multiply by it, match the bytes read.
constexpr std::size_t k_large_size = 20 * 1024 * 1024;
constexpr int k_repositories = 50;

// The highest resident size the process has reached so far, in KiB on Linux. It never falls when
// memory is freed, so only the difference of two readings tells what the code between them added.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The order of the members matters: base is worked out from tmp, and roots, declared last, is
// destroyed before the cache and the list it was built on.
struct Fixture {
  morvik::testing::TempDir tmp;
  fs::path base = fs::canonical(tmp.path());
  std::vector<RepositoryEntry> repositories;
  WorktreeListCache cache;
  std::unique_ptr<ProjectPreviewRoots> roots;

  Fixture() {
    for (int i = 0; i < k_repositories; ++i) {
      const fs::path repo = base / ("repo-" + std::to_string(i));
      morvik::testing::make_repository(repo);
      repositories.push_back({"repo-" + std::to_string(i), repo.string()});
    }
    const fs::path last = base / ("repo-" + std::to_string(k_repositories - 1));
    morvik::testing::write_file(last / "small.html", "<p>small</p>");
    // Written in pieces so that making the fixture does not itself raise the peak memory.
    std::ofstream out(last / "large.bin", std::ios::binary);
    const std::string piece(1024 * 1024, 'x');
    // Twenty pieces make the 20 MiB. The stream closes when the constructor returns, so the file
    // is complete before a benchmark opens it.
    for (std::size_t written = 0; written < k_large_size; written += piece.size()) out << piece;
    // The second callback captures this and reads repositories through it, so the fixture has to
    // stay at the address where it was built.
    roots = std::make_unique<ProjectPreviewRoots>(
        PreviewSources{[] { return true; },
                       [this]() -> std::expected<std::vector<RepositoryEntry>, std::string> { return repositories; },
                       []() -> std::optional<std::vector<std::string>> { return std::vector<std::string>{}; }},
        cache);
  }

  fs::path last_repository() const { return repositories.back().path; }
};

// Built on the first call and shared by the benchmarks. Each calls it before its timed loop, so
// making fifty repositories is not timed.
Fixture& fixture() {
  static Fixture* made = new Fixture();
  return *made;
}

// Reuses the caller's buffer for each read, so the memory held here does not grow with the file.
std::size_t drain(PreviewFile& file, std::vector<char>& buffer) {
  std::size_t total = 0;
  for (;;) {
    const auto n = file.read(buffer);
    if (!n || *n == 0) return total;
    total += *n;
  }
}

std::size_t read_directly(const fs::path& path, std::vector<char>& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

void BM_ServeLargeFile(benchmark::State& state) {
  auto& f = fixture();
  const std::string address = room_file_url(f.last_repository().string(), "large.bin", false);
  std::vector<char> buffer(64 * 1024);
  // Taken after the fixture and the buffer exist, so their memory is not counted as growth.
  const long peak_before = peak_rss_kib();
  for (auto _ : state) {
    auto response = preview_scheme_handler(address, *f.roots);
    if (response.status != 200) state.SkipWithError(response.text.c_str());
    // The handler returns an open file, not its contents, so the reading has to happen inside the
    // timed loop to be measured.
    benchmark::DoNotOptimize(drain(*response.file, buffer));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_large_size));
  // Streaming should leave this near zero, while holding the whole file at once could add up to 20
  // * 1024 = 20480 KiB.
  state.counters["peak_rss_growth_kib"] = static_cast<double>(peak_rss_kib() - peak_before);
}

void BM_ReadLargeFileDirectly(benchmark::State& state) {
  auto& f = fixture();
  // The same buffer size as in the served case, so the difference between the two is not due to
  // the size of the reads.
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(read_directly(f.last_repository() / "large.bin", buffer));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_large_size));
}

void BM_RequestAmongFiftyRepositories(benchmark::State& state) {
  auto& f = fixture();
  // The file lies in the last repository, so every root is compared before it matches.
  const std::string address = room_file_url(f.last_repository().string(), "small.html", true);
  std::vector<char> buffer(64 * 1024);
  preview_scheme_handler(address, *f.roots);  // lists each repository once, as the first request would
  // Read after the warm-up request, so git_runs counts only listings made in the timed loop: with
  // 50 before it and 50 after, it reports 0.
  const std::size_t listed = f.cache.listings();
  for (auto _ : state) {
    auto response = preview_scheme_handler(address, *f.roots);
    if (response.status != 200) state.SkipWithError(response.text.c_str());
    benchmark::DoNotOptimize(drain(*response.file, buffer));
  }
  state.counters["git_runs"] = static_cast<double>(f.cache.listings() - listed);
}

void BM_OpenSmallFileDirectly(benchmark::State& state) {
  auto& f = fixture();
  std::vector<char> buffer(64 * 1024);
  // The file holds 12 bytes, so opening and closing it weigh more here than copying its contents.
  for (auto _ : state) benchmark::DoNotOptimize(read_directly(f.last_repository() / "small.html", buffer));
}

BENCHMARK(BM_ServeLargeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLargeFileDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestAmongFiftyRepositories)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSmallFileDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
