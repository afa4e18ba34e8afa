/*
 * Checks the engine-runs log through real files in temporary folders: the exact text of a line,
 * creation of the file, trimming, repair of an unfinished last line, concurrent writers and the
 * unset path. Most tests call append_engine_run_to with a fixed time, so whole lines can be
 * compared. Only the last test goes through the process-wide path, which stays set once it has
 * been given.
 */
#include "ide/records/engine_runs_log.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

const auto k_at = std::chrono::system_clock::time_point(std::chrono::seconds(1748779200));

// A final line feed does not yield an extra empty entry, so the size is the number of lines. For
// an unfinished last line `end` is npos, and substr clamps the oversized count to the end of the
// text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// `width` leaves out the line feed, so each line takes width + 1 bytes. The number stays readable
// at the front, which lets a test tell which lines survived a cut.
std::string numbered_lines(std::size_t count, std::size_t width) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = "line " + std::to_string(i);
    line.resize(width, '.');
    text += line + "\n";
  }
  return text;
}

TEST(EngineRunsLog, LineFormat) {
  EXPECT_EQ(engine_run_line(k_at, "decisions", "C:/work/repo", 1999600us, true),
            R"({"at":1748779200,"engine":"decisions","repository":"C:/work/repo","ms":1999,"ok":true})");
  // Covers the edge values: a time before the epoch is written as 0, and the invalid byte FF
  // becomes the three bytes of U+FFFD, so the line stays valid UTF-8.
  EXPECT_EQ(engine_run_line(std::chrono::system_clock::time_point(-5s), "capture", "/r/\xff", 0ns, false),
            "{\"at\":0,\"engine\":\"capture\",\"repository\":\"/r/\xEF\xBF\xBD\",\"ms\":0,\"ok\":false}");
}

// The "data" folder does not exist beforehand, so this also covers the creation of missing parent
// folders.
TEST(EngineRunsLog, FirstRunMakesTheFileWithOneLine) {
  testing::TempDir dir;
  const auto file = dir / "data" / "kit-in-use.jsonl";
  append_engine_run_to(file, k_at, "health", "/r", 5ms, true);
  EXPECT_EQ(testing::read_file(file), R"({"at":1748779200,"engine":"health","repository":"/r","ms":5,"ok":true})"
                                      "\n");
}

TEST(EngineRunsLog, TrimsOnlyAboveTheThresholdToTheLastLines) {
  struct Case {
    std::string_view label;
    std::string before;
    std::size_t lines_after;  // before the new one
    std::string first_after;
  };
  std::string exact = numbered_lines(1024, 511);  // 1024 * 512 bytes
  // 1,500 lines of 401 bytes make 601,500 bytes: above the threshold in size but below the 2,000
  // lines kept, so the rewrite must drop nothing.
  std::string over_short = numbered_lines(1500, 400);
  std::string over_long = numbered_lines(3000, 200);
  std::string no_final_feed = numbered_lines(3000, 200);
  no_final_feed.pop_back();
  const Case cases[] = {
      {"exactly the threshold", exact, 1024, "line 0"},
      {"one byte more", exact + "x", 1025, "line 0"},
      {"1,500 lines", over_short, 1500, "line 0"},
      {"3,000 lines", over_long, 2000, "line 1000"},
      {"without a final line feed", no_final_feed, 2000, "line 1000"},
  };
  // The first two cases sit exactly on the threshold and one byte above it; if the constant
  // changes, this stops the test before they lose their meaning.
  ASSERT_EQ(exact.size(), k_engine_runs_trim_bytes);
  for (const Case& c : cases) {
    testing::TempDir dir;
    const auto file = dir / "kit-in-use.jsonl";
    testing::write_file(file, c.before);
    append_engine_run_to(file, k_at, "margin", "/r", 1ms, true);
    const auto lines = lines_of(testing::read_file(file));
    ASSERT_EQ(lines.size(), c.lines_after + 1) << c.label;
    EXPECT_TRUE(lines.front().starts_with(c.first_after)) << c.label << ": " << lines.front().substr(0, 20);
    EXPECT_EQ(lines.back(), engine_run_line(k_at, "margin", "/r", 1ms, true)) << c.label;
    EXPECT_EQ(testing::read_file(file).back(), '\n') << c.label;
  }
}

// The file ends in the middle of a record. The new run must start on a line of its own, leaving
// the broken one as a separate first line.
TEST(EngineRunsLog, ATornLastLineIsClosedBeforeTheNextOne) {
  testing::TempDir dir;
  const auto file = dir / "kit-in-use.jsonl";
  testing::write_file(file, "{\"at\":1,\"engine\":\"deci");
  append_engine_run_to(file, k_at, "check", "/r", 1ms, false);
  const auto lines = lines_of(testing::read_file(file));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], engine_run_line(k_at, "check", "/r", 1ms, false));
}

TEST(EngineRunsLog, ManyThreadsWriteWholeLines) {
  testing::TempDir dir;
  const auto file = dir / "kit-in-use.jsonl";
  // Near the threshold, so cuts happen while others append.
  testing::write_file(file, numbered_lines(2040, 256));
  // The file starts at 2,040 * 257 = 524,280 bytes, 8 below the threshold, so the first append
  // passes it and the second one cuts.
  std::vector<std::jthread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) append_engine_run_to(file, k_at, "capture", "/r" + std::to_string(t), 1ms, true);
    });
  // Destroying a jthread joins it, so all appends have finished before the file is read.
  writers.clear();
  const auto lines = lines_of(testing::read_file(file));
  std::size_t runs = 0;
  for (const auto& line : lines) {
    if (line.starts_with("line ")) continue;
    EXPECT_TRUE(line.starts_with("{\"at\":") && line.ends_with("\"ok\":true}")) << line;
    ++runs;
  }
  // 8 threads write 50 runs each. Cuts drop lines from the front and keep 2,000, so only numbered
  // lines may go and all 400 runs must remain.
  EXPECT_EQ(runs, 400u);
}

// The first call finds no path only because no other test here sets one; a test that did so
// earlier in the same process would break this one.
TEST(EngineRunsLog, NothingIsLoggedBeforeThePlaceIsFixed) {
  testing::TempDir dir;
  append_engine_run("decisions", "/r", 1ms, true);  // no place yet in this test program: nothing happens
  set_engine_runs_log_path(dir / "kit-in-use.jsonl");
  append_engine_run("decisions", "/r", 1ms, true);
  EXPECT_EQ(lines_of(testing::read_file(dir / "kit-in-use.jsonl")).size(), 1u);
}

}  // namespace
}  // namespace morvik::ide
