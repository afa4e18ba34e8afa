// Reading agents' transcripts: the first thread read of a 200 MB transcript (only its tail is
// parsed), one appended line, an arrival poll when nothing was added, and the Claude Code search in
// a project folder of 5,000 transcripts. Each beside a baseline of the same run: reading the 4 MiB
// tail raw, appending the line alone, one metadata read, and listing the folder.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ide/transcripts/arrival.hpp"
#include "ide/transcripts/conversation.hpp"
#include "testsupport/transcript_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvik;
using namespace morvik::ide;

// Written to disk once and shared by all the benchmarks here. The order of the members matters:
// agent_homes is initialised from homes.
struct Fixture {
  testing::TranscriptHomes homes;
  AgentHomes agent_homes{homes.claude(), homes.codex()};
  // The big transcript's file is named after this id, which the first-read benchmark passes as the
  // conversation to read.
  std::string big_id = "bbbbbbbb-0000-4000-8000-000000000000";
  fs::path big;
  fs::path small;

  Fixture() {
    std::string chunk;
    const std::string words(900, 'w');
    for (int i = 0; i < 1000; ++i) {
      chunk += testing::claude_prompt("prompt " + std::to_string(i) + " ünï " + words);
      chunk += testing::claude_reply("reply " + std::to_string(i));
    }
    big = homes.claude_file("/big", big_id + ".jsonl", "");
    std::ofstream out(big, std::ios::binary);
    // Writes whole chunks until at least 200 MiB (209,715,200 bytes) are out, so the file runs
    // over by less than one chunk and never ends inside a record.
    for (std::uint64_t written = 0; written < (std::uint64_t{200} << 20); written += chunk.size()) out << chunk;
    // Cuts just after the first line end at or past byte 200,000, so the small transcript ends
    // with a whole line and an appended one starts on its own.
    small = homes.claude_file("/small", "s.jsonl", chunk.substr(0, chunk.find('\n', 200'000) + 1));
    for (int i = 0; i < 5000; ++i) homes.claude_file("/many", "c" + std::to_string(i) + ".jsonl", "{}\n");
  }
};

// Built on the first call, whichever benchmark that is. Each benchmark calls it before its timed
// loop, which keeps the writing of the files out of the figures.
Fixture& fixture() {
  static Fixture f;
  return f;
}

ConversationSubject subject(std::string id, std::string cwd, std::optional<std::string> conversation = std::nullopt) {
  return {.id = std::move(id),
          .transcript = {AgentKind::claude, std::move(cwd), 0},
          .conversation = std::move(conversation)};
}

void BM_TailReadBaseline(benchmark::State& state) {
  Fixture& f = fixture();
  const auto size = fs::file_size(f.big);
  std::string buffer(std::size_t{4} << 20, '\0');
  for (auto _ : state) {
    std::ifstream in(f.big, std::ios::binary);
    // The file must be at least as long as the buffer, since the subtraction is unsigned. For a
    // file of exactly 200 MiB the read would start at 209,715,200 - 4,194,304 = 205,520,896.
    in.seekg(static_cast<std::streamoff>(size - buffer.size()));
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    benchmark::DoNotOptimize(buffer);
  }
}

void BM_FirstThreadReadOf200MB(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // A new cache in each iteration, or every read after the first could be answered from what an
    // earlier one kept.
    ConversationCache cache;
    const ThreadAnswer a = read_conversation(cache, f.agent_homes, subject("s", "/big", f.big_id), std::nullopt);
    benchmark::DoNotOptimize(a.messages.size());
    if (a.messages.size() != 400) state.SkipWithError("the window is not 400 messages");
  }
}

void BM_AppendLineBaseline(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string line = testing::claude_prompt("one more line");
  // A file of its own, so this baseline doesn't lengthen the transcripts the other benchmarks
  // read.
  const fs::path file = f.homes.root() / "append-only.jsonl";
  for (auto _ : state) testing::append_file(file, line);
}

void BM_OneAppendedLine(benchmark::State& state) {
  Fixture& f = fixture();
  ConversationCache cache;
  const auto who = subject("s", "/small");
  // Untimed: fills the cache and gives the source and last message id from which the loop goes on.
  ThreadAnswer a = read_conversation(cache, f.agent_homes, who, std::nullopt);
  const std::string line = testing::claude_prompt("one more line");
  for (auto _ : state) {
    testing::append_file(f.small, line);
    // Asks only for what follows the last message of the previous answer, so each answer must hold
    // a message for the next iteration to start from. The lines stay in the file, which grows by
    // one per iteration.
    a = read_conversation(cache, f.agent_homes, who, Since{*a.source, a.messages.back().id});
    if (a.messages.size() != 1) state.SkipWithError("the appended line was not read");
  }
}

void BM_MetadataBaseline(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(fs::file_size(f.small));
}

void BM_IdleArrivalPoll(benchmark::State& state) {
  Fixture& f = fixture();
  TranscriptSource source({AgentKind::claude, "/small", 0}, f.agent_homes, std::nullopt);
  // Taken once, before the loop: nothing writes to the small transcript while it runs, so every
  // poll finds it as the mark left it.
  const TranscriptMark mark = source.mark();
  for (auto _ : state) benchmark::DoNotOptimize(source.arrived(mark, "never typed"));
}

void BM_ListFolderBaseline(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path folder = *claude_project_folder(f.agent_homes, "/many");
  for (auto _ : state) {
    std::size_t n = 0;
    // Adding up the name lengths makes the baseline look at every entry's name, not just step
    // through the folder.
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().native().size();
    benchmark::DoNotOptimize(n);
  }
}

void BM_ClaudeSearchOf5000Files(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(session_transcript_file(f.agent_homes, {AgentKind::claude, "/many", 0}));
}

BENCHMARK(BM_TailReadBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstThreadReadOf200MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendLineBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneAppendedLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MetadataBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleArrivalPoll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListFolderBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClaudeSearchOf5000Files)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
