// The scan for agents' reads of earlier history, over seeded rotated logs and transcripts written
// as the agents write them: which names count, each call recorded once (also once its positions
// are lost), a line still being written left for later, and the transcript times.
#include "ide/events/agent_history_scan.hpp"

#include <gtest/gtest.h>

#include "common/json/value.hpp"
#include "ide/events/event_log_files.hpp"
#include "ide/events/history_reads.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

std::string claude_call(std::string_view id, std::string_view command,
                        std::string_view stamp = "2024-03-01T10:00:00.5Z") {
  return R"({"timestamp":")" + std::string(stamp) + R"(","message":{"content":[{"type":"tool_use","id":")" +
         std::string(id) + R"(","input":{"command":")" + std::string(command) + R"("}}]}})" + "\n";
}

TEST(AgentHistoryScan, EachCallThatNamesOlderHistoryIsRecordedOnce) {
  testing::TempDir dir;
  const stdfs::path log = dir / "events.jsonl";
  std::vector<std::string> names;
  for (std::uint64_t first : {100, 200, 300}) {
    const stdfs::path rotated = next_event_log_path(log, first);
    testing::write_file(rotated, "{\"at\":" + std::to_string(first) + ",\"kind\":\"k\",\"summary\":\"s\"}\n");
    names.push_back(rotated.filename().string());
  }
  const stdfs::path claude = dir / "claude.jsonl";
  const stdfs::path codex = dir / "codex.jsonl";
  testing::write_file(claude, claude_call("a1", "grep x " + names[1] + " " + names[0]) +
                                  claude_call("a2", "cat " + names[2] + " events.jsonl") +  // recent history only
                                  claude_call("a3", "ls events-* " + names[0], "garbage") + "not json\n" +
                                  claude_call("", "cat " + names[0]) +
                                  claude_call("a4", "cat " + names[1]).substr(0, 40));  // still being written
  testing::write_file(
      codex, R"({"payload":{"type":"function_call","call_id":"x1","arguments":"{\"cmd\":[\"cat\",\")" + names[0] +
                 R"(\"]}"}})"
                 "\n" +
                 R"({"payload":{"type":"function_call","call_id":"x2","arguments":"not json )" + names[0] +
                 R"("}})"
                 "\n");
  const std::vector<ScannedTranscript> transcripts = {{claude, "Helper one"}, {codex, "Helper two"}};

  scan_history_reads(log, transcripts, 5555);
  auto reads = read_history_reads(log);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].call, "a1");
  EXPECT_EQ(reads[0].files, (std::vector<std::string>{names[0], names[1]}));
  EXPECT_EQ(reads[0].at, 1709287200u);
  EXPECT_EQ(reads[0].who, "Helper one");
  EXPECT_EQ(reads[0].how, "seen in its conversation");
  EXPECT_EQ(reads[1].call, "a3");
  EXPECT_EQ(reads[1].files, (std::vector<std::string>{"events-*"}));
  EXPECT_EQ(reads[1].at, 5555u);
  EXPECT_EQ(reads[2].call, "x1");
  EXPECT_EQ(reads[2].who, "Helper two");

  // The line being written is read once it is whole; the positions stopped before it.
  std::string text = testing::read_file(claude);
  text.resize(text.size() - 40);
  testing::write_file(claude, text + claude_call("a4", "cat " + names[1]));
  scan_history_reads(log, transcripts, 5555);
  ASSERT_EQ(read_history_reads(log).size(), 4u);
  EXPECT_EQ(read_history_reads(log).back().call, "a4");

  // Positions lost: everything is read again, and nothing is recorded twice.
  stdfs::remove(history_scan_path(log));
  scan_history_reads(log, transcripts, 5555);
  EXPECT_EQ(read_history_reads(log).size(), 4u);

  // A transcript replaced by a shorter one is read from its beginning.
  testing::write_file(claude, claude_call("b1", "cat " + names[0]));
  scan_history_reads(log, transcripts, 5555);
  EXPECT_EQ(read_history_reads(log).back().call, "b1");
  EXPECT_NE(testing::read_file(history_scan_path(log)).find("\n  \""), std::string::npos);
}

TEST(AgentHistoryScan, InputTextsAndTranscriptTimes) {
  const auto input = [](std::string_view text) { return tool_input_text(json::parse(text)->root()); };
  EXPECT_EQ(input(R"({"path":"a","command":"b","glob":["c",1,"d"],"cmd":5})"), "b a c d");
  EXPECT_EQ(input(R"({"pattern":[]})"), "");
  EXPECT_EQ(input(R"(["command"])"), "");
  struct Case {
    const char* text;
    std::optional<std::uint64_t> at;
  };
  for (const Case& c : std::vector<Case>{{"1970-01-01T00:00:00", 0},
                                         {"2024-02-29T23:59:59.999+02:00", 1709251199},
                                         {"2024-02-31T00:00:00", 1709337600},
                                         {"2024-13-01T00:00:00", std::nullopt},
                                         {"2024-03-01 00:00:00", std::nullopt},
                                         {"1969-12-31T23:59:59", std::nullopt},
                                         {"2024-03-01T00:00", std::nullopt}})
    EXPECT_EQ(transcript_time(c.text), c.at) << c.text;
}

}  // namespace
}  // namespace morvik::ide
