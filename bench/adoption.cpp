// Looking at a repository before adoption.
//
// - Scan: `scan_repository` of a git repository of 10,000 files (tracked and untracked, in 100
//   folders, a package.json with scripts at the top). Baseline ListAndStat: what the scan cannot do
//   without: `git ls-files` of the same repository, then the metadata of every file it lists, then
//   the one file the scan reads whole (package.json). The scan should stay within 3× the baseline.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <string>

#include "common/fs/read_file.hpp"
#include "ide/adoption/repository_scan.hpp"
#include "ide/git/git.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvik::ide;
namespace testing = morvik::testing;

struct Shop {
  testing::TempDir dir;
  fs::path repo = dir / "shop";
  Shop() {
    testing::isolate_git();
    testing::make_repository(repo);
    testing::write_file(repo / "package.json", R"({"scripts":{"dev":"vite","test":"vitest"},"main":"src/index.ts"})");
    for (int i = 0; i < 10'000; ++i) {
      const fs::path sub = repo / ("pkg" + std::to_string(i % 100)) / (i % 5 == 0 ? "tests" : "src");
      fs::create_directories(sub);
      testing::write_file(sub / ("file_" + std::to_string(i) + (i % 3 == 0 ? ".rs" : ".ts")), "export {}\n");
    }
    testing::sh_ok("git add -A pkg1* pkg2* && git commit -qm half", repo);
  }
};

Shop& shop() {
  static Shop setup;
  return setup;
}

void Scan(benchmark::State& state) {
  const fs::path& repo = shop().repo;
  for (auto _ : state) {
    auto scan = scan_repository(repo);
    benchmark::DoNotOptimize(scan);
    if (!scan || scan->files < 10'000) state.SkipWithError("the scan missed files");
  }
}
BENCHMARK(Scan)->Unit(benchmark::kMillisecond);

void ListAndStat(benchmark::State& state) {
  const fs::path& repo = shop().repo;
  for (auto _ : state) {
    auto listed =
        run_git(repo, {"-c", "core.quotepath=off", "ls-files", "-z", "--cached", "--others", "--exclude-standard"});
    std::uint64_t bytes = 0;
    std::string_view rest = listed ? std::string_view(*listed) : std::string_view();
    while (!rest.empty()) {
      const auto end = rest.find('\0');
      struct stat st {};
      if (::stat((repo / std::string(rest.substr(0, end))).c_str(), &st) == 0) bytes += st.st_size;
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    auto package = morvik::fs::read_file(repo / "package.json", 1 << 20);
    benchmark::DoNotOptimize(bytes);
    benchmark::DoNotOptimize(package);
  }
}
BENCHMARK(ListAndStat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
