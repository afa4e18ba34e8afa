// Finding and listing a project's files.
//
// - FindEverywhereWarm: `find_everywhere` over 5 repositories of 20,000 files each, their lists
//   already kept (no git runs). Baseline FindEverywhereScan: the same lists only lower-cased and
//   searched for the query's first word, the least a ranked find has to do per file.
// - FilesListBesideGitLsFiles: the `files_list` command over one folder of 10,000 entries in a git
//   work tree (one in ten of them ignored, so left out), as a page calls it: through the in-memory
//   window, the dispatcher and the command table, with the answer written as the page receives it.
//   In turns with `git ls-files` of the same folder. ListFolderBesideGitLsFiles: the listing alone
//   (`read_folder_listing`, the ignored entries marked), in turns with the same. ListFolderOutsideGit: the
//   same entries outside any work tree, so git is not asked: what reading and sorting the folder
//   cost. FolderSizesBesideGitLsFiles: the least any listing must do, reading the folder and looking
//   each entry's size up on one thread, in turns with `git ls-files`.
// - CleanSvg: `clean_svg` of a 256 KiB icon of paths, gradients and a few hostile parts. Baseline
//   CopySvg: a plain copy of the same text.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/tools/turns.hpp"
#include "common/text/unicode.hpp"
#include "ide/app/headless_test_support.hpp"
#include "ide/files/find_files.hpp"
#include "ide/files/project_files.hpp"
#include "ide/git/git.hpp"
#include "ide/project_icon/clean_svg.hpp"
#include "testsupport/testsupport.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvik::ide;
namespace testing = morvik::testing;
namespace bench = morvik::bench;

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
  std::unique_ptr<HeadlessIde> ide;
  Listing() {
    testing::isolate_git();
    testing::make_repository(repo);
    testing::write_file(repo / ".gitignore", "*.log\n");
    for (int i = 0; i < 10'000; ++i) {
      const std::string name = "entry_" + std::to_string(i) + (i % 10 == 0 ? ".log" : ".txt");
      const std::string text(static_cast<std::size_t>(i % 97), 'x');
      testing::write_file(repo / "big" / name, text);
      testing::write_file(plain / "big" / name, text);
    }
    testing::sh_ok("git add -A && git commit -qm files", repo);
    testing::write_file(dir / "data" / "projects.json", R"({"projects":[{"name":"Shop","repositories":[{"path":")" +
                                                            repo.string() + R"(","name":"repo"}]}]})");
    ide = morvik::ide::test::start_headless_in(dir.path(), {});
  }
};

Listing& listing() {
  static Listing* setup = new Listing;  // the program it starts is never ended
  return *setup;
}

bench::Turn git_ls_files(const Listing& setup) {
  return {.run = [&] { benchmark::DoNotOptimize(run_git(setup.repo / "big", {"ls-files"})); }};
}

void FilesListBesideGitLsFiles(benchmark::State& state) {
  auto& setup = listing();
  const std::string args =
      R"({"project":"Shop","root":")" + setup.repo.string() + R"(","rel":"big","showIgnored":false})";
  std::optional<std::string> failure;
  const bench::Turn ours{.run = [&] {
    auto answer = setup.ide->call("files_list", args);
    if (!answer.ok) failure = answer.text;
    benchmark::DoNotOptimize(answer);
  }};
  bench::take_turns(state, ours, git_ls_files(setup));
  if (failure) state.SkipWithError(failure->c_str());
}
BENCHMARK(FilesListBesideGitLsFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

void ListFolderBesideGitLsFiles(benchmark::State& state) {
  auto& setup = listing();
  const bench::Turn ours{
      .run = [&] { benchmark::DoNotOptimize(read_folder_listing(setup.repo.string(), "big", true)); }};
  bench::take_turns(state, ours, git_ls_files(setup));
}
BENCHMARK(ListFolderBesideGitLsFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

// The least any listing of the folder must do, on one thread: read its entries and look each
// one's size up, nothing kept.
void FolderSizesBesideGitLsFiles(benchmark::State& state) {
  auto& setup = listing();
  const bench::Turn floor{.run = [&] {
    DIR* folder = ::opendir((setup.repo / "big").c_str());
    std::uint64_t total = 0;
    while (const dirent* entry = ::readdir(folder)) {
      struct stat info {};
      if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) total += info.st_size;
    }
    ::closedir(folder);
    benchmark::DoNotOptimize(total);
  }};
  bench::take_turns(state, floor, git_ls_files(setup));
}
BENCHMARK(FolderSizesBesideGitLsFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

void ListFolderOutsideGit(benchmark::State& state) {
  auto& setup = listing();
  for (auto _ : state) benchmark::DoNotOptimize(read_folder_listing(setup.plain.string(), "big", true));
}
BENCHMARK(ListFolderOutsideGit)->Unit(benchmark::kMillisecond);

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
