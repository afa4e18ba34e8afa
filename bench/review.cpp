// Reviewing agents' work: reading a 100 MB transcript for its step diffs, beside reading the same
// file raw (at least 200 MB/s is asked of the step-diff read), and the changed files of a helper's
// whole branch on a repository of 10,000 files, beside `git diff --stat <merge base>` in the same
// run: the same range, from the merge base to the working tree as it stands (at most 4 times is
// asked). Also beside the diff of the two commits alone (merge base and snapshot), which reads no
// working tree. Counters: throughput, medians of alternating runs, ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
#include "ide/review/session_diff.hpp"
#include "ide/review/step_diffs.hpp"
#include "testsupport/testsupport.hpp"
#include "testsupport/transcript_fixtures.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::bench::median;
using morvik::bench::time_of;
using namespace morvik;
using namespace morvik::ide;

// About 100 MB of a Claude Code conversation: prompts and replies with one successful Edit in
// every hundred lines.
struct Transcript {
  testing::TempDir dir;
  fs::path file = dir / "t.jsonl";
  Transcript() {
    std::string chunk;
    const std::string words(700, 'w');
    for (int i = 0; i < 50; ++i) {
      chunk += testing::claude_prompt("prompt " + std::to_string(i) + " ünï " + words);
      chunk += testing::claude_reply("reply " + std::to_string(i) + " " + words);
    }
    std::ofstream out(file, std::ios::binary);
    std::uint64_t written = 0;
    for (int n = 0; written < (std::uint64_t{100} << 20); ++n) {
      const std::string id = "toolu_" + std::to_string(n);
      const std::string edit =
          R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":")" + id +
          R"(","name":"Edit","input":{"file_path":"/w/src/f.txt","old_string":"a\nb","new_string":"c"}}]}})"
          "\n"
          R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":")" +
          id +
          R"("}]},"toolUseResult":{"filePath":"/w/src/f.txt"}})"
          "\n";
      out << chunk << edit;
      written += chunk.size() + edit.size();
    }
  }
};

Transcript& transcript() {
  static Transcript t;
  return t;
}

void BM_RawReadBaseline(benchmark::State& state) {
  const fs::path& file = transcript().file;
  std::string buffer(std::size_t{4} << 20, '\0');
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
      benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}

void BM_StepDiffsOf100MB(benchmark::State& state) {
  const fs::path& file = transcript().file;
  for (auto _ : state) {
    const auto steps = step_diffs_from_transcript(file, {AgentKind::claude, "/w"});
    if (steps.size() != k_steps_kept) state.SkipWithError("not the last 500 steps");
    benchmark::DoNotOptimize(steps.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A checkout of 10,000 files and a helper's worktree with 10 files committed and 10 not.
void BM_BranchDiffOnTenThousandFiles(benchmark::State& state) {
  testing::isolate_git();
  testing::TempDir dir;
  const fs::path repo = dir / "repo";
  const fs::path tree = dir / "helper";
  for (int n = 0; n < 10'000; ++n)
    testing::write_file(repo / ("dir-" + std::to_string(n % 100)) / ("file-" + std::to_string(n) + ".txt"),
                        "line of file " + std::to_string(n) + "\n");
  testing::sh_ok("git init -q -b main . && git add -A && git commit -qm all", repo);
  testing::sh_ok("git worktree add -q -b helper " + tree.string(), repo);
  for (int n = 0; n < 20; ++n) {
    testing::write_file(tree / ("dir-" + std::to_string(n)) / ("file-" + std::to_string(n) + ".txt"), "changed\n");
    if (n == 9) testing::sh_ok("git commit -qam half", tree);
  }
  testing::sh_ok("git status --porcelain >/dev/null", tree);

  const auto range = diff_range_for_scope(tree, repo, DiffScope::branch, std::nullopt);
  if (!range) {
    state.SkipWithError("the range failed");
    return;
  }
  const std::vector<std::string> stat{"git", "diff", "--stat", range->base};
  const std::vector<std::string> commits_stat{"git", "diff", "--stat", range->base, range->head};
  std::vector<double> git_ms, commits_ms, diff_ms;
  for (auto _ : state) {
    git_ms.push_back(time_of(stat, tree).wall_ms);
    commits_ms.push_back(time_of(commits_stat, tree).wall_ms);
    const auto start = std::chrono::steady_clock::now();
    const auto summary = diff_files_for_scope(tree, repo, DiffScope::branch, std::nullopt);
    diff_ms.push_back(ms_since(start));
    if (!summary || summary->files.size() != 20) state.SkipWithError("the branch diff is not 20 files");
    state.SetIterationTime(diff_ms.back() / 1000.0);
  }
  state.counters["git_diff_stat_ms"] = median(git_ms);
  state.counters["branch_diff_ms"] = median(diff_ms);
  state.counters["branch_diff_ratio"] = median(diff_ms) / median(git_ms);
  state.counters["two_commits_stat_ms"] = median(commits_ms);
  state.counters["over_two_commits_stat"] = median(diff_ms) / median(commits_ms);
}

BENCHMARK(BM_RawReadBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepDiffsOf100MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BranchDiffOnTenThousandFiles)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
