// Finding and listing a project's files.
//
// - FindEverywhereWarm: `find_everywhere` over 5 repositories of 20,000 files each, their lists
//   already kept (no git runs). Baseline FindEverywhereScan: the same lists only lower-cased and
//   searched for the query's first word, the least a ranked find has to do per file.
// - ListFolder: one folder of 10,000 entries in a git work tree, listed with the entries git ignores
//   marked. Baseline GitLsFiles: `git ls-files` of the same folder. ListFolderOutsideGit: the same
//   entries outside any work tree, so git is not asked: what reading and sorting the folder cost.
// - CleanSvg: `clean_svg` of a 256 KiB icon of paths, gradients and a few hostile parts. Baseline
//   CopySvg: a plain copy of the same text.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/text/unicode.hpp"
#include "ide/files/find_files.hpp"
#include "ide/files/project_files.hpp"
#include "ide/git/git.hpp"
#include "ide/project_icon/clean_svg.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvik::ide;
namespace testing = morvik::testing;

void fill(const fs::path& folder, int files) {
  fs::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    const fs::path sub = folder / ("pkg" + std::to_string(i % 100)) / ("mod" + std::to_string(i % 7));
    fs::create_directories(sub);
    testing::write_file(sub / ("file_" + std::to_string(i) + (i % 3 == 0 ? ".rs" : ".ts")), "");
  }
}

struct Everywhere {
  testing::TempDir dir;
  std::vector<EverywhereRepository> repositories;
  FileListCache cache;
  Everywhere() {
    testing::isolate_git();
    for (int r = 0; r < 5; ++r) {
      const fs::path repo = dir / ("repo" + std::to_string(r));
      testing::make_repository(repo);
      fill(repo, 20'000);
      testing::sh_ok("git add -A", repo);
      repositories.push_back({"project", "repo" + std::to_string(r), repo.string()});
    }
    for (const auto& repository : repositories) cache.files(repository.folder);
  }
};

Everywhere& everywhere() {
  static Everywhere setup;
  return setup;
}

void FindEverywhereWarm(benchmark::State& state) {
  auto& setup = everywhere();
  for (auto _ : state) benchmark::DoNotOptimize(find_everywhere(setup.cache, setup.repositories, "main rs"));
}
BENCHMARK(FindEverywhereWarm)->Unit(benchmark::kMillisecond);

void FindEverywhereScan(benchmark::State& state) {
  auto& setup = everywhere();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const auto& repository : setup.repositories) {
      for (const auto& rel : *setup.cache.files(repository.folder))
        hits += morvik::text::to_lower(rel).find("main") != std::string::npos;
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(FindEverywhereScan)->Unit(benchmark::kMillisecond);

struct Listing {
  testing::TempDir dir;
  fs::path repo = dir / "repo";
  fs::path plain = dir / "plain";  // the same entries outside any work tree
  Listing() {
    testing::isolate_git();
    testing::make_repository(repo);
    testing::write_file(repo / ".gitignore", "*.log\n");
    for (int i = 0; i < 10'000; ++i) {
      const std::string name = "entry_" + std::to_string(i) + (i % 10 == 0 ? ".log" : ".txt");
      testing::write_file(repo / "big" / name, "");
      testing::write_file(plain / "big" / name, "");
    }
    testing::sh_ok("git add -A", repo);
  }
};

Listing& listing() {
  static Listing setup;
  return setup;
}

void ListFolder(benchmark::State& state) {
  auto& setup = listing();
  for (auto _ : state) benchmark::DoNotOptimize(list_folder(setup.repo.string(), "big", true));
}
BENCHMARK(ListFolder)->Unit(benchmark::kMillisecond);

void ListFolderOutsideGit(benchmark::State& state) {
  auto& setup = listing();
  for (auto _ : state) benchmark::DoNotOptimize(list_folder(setup.plain.string(), "big", true));
}
BENCHMARK(ListFolderOutsideGit)->Unit(benchmark::kMillisecond);

void GitLsFiles(benchmark::State& state) {
  auto& setup = listing();
  for (auto _ : state) benchmark::DoNotOptimize(run_git(setup.repo / "big", {"ls-files"}));
}
BENCHMARK(GitLsFiles)->Unit(benchmark::kMillisecond);

const std::string& icon_text() {
  static const std::string text = [] {
    std::string svg = R"~(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512">)~";
    for (int i = 0; svg.size() < 256 * 1024 - 200; ++i) {
      svg += R"~(<linearGradient id="g)~" + std::to_string(i) +
             R"~(" x1="0" y1="0"><stop offset="0" stop-color="#fa0"/></linearGradient>)~";
      svg += R"~(<path fill="url(#g)~" + std::to_string(i) +
             R"~()" stroke-width="2" d="M10 10 L 200 200 Q 30 40 50 60 Z"/>)~";
      if (i % 50 == 0)
        svg += R"~(<a href="javascript:alert(1)" onclick="x()"><script>alert(1)</script></a><!-- note -->)~";
    }
    return svg + "</svg>";
  }();
  return text;
}

void CleanSvg(benchmark::State& state) {
  const auto& text = icon_text();
  for (auto _ : state) benchmark::DoNotOptimize(clean_svg(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(CleanSvg)->Unit(benchmark::kMillisecond);

void CopySvg(benchmark::State& state) {
  const auto& text = icon_text();
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(CopySvg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
