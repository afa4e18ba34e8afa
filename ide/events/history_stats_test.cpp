// The history's figures: bytes per UTC day counted exactly from seeded rotated files, what counts as
// an event line, this month's reads, and files read again only when their size changed.
#include "ide/events/history_stats.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/events/event_log.hpp"
#include "ide/events/event_log_files.hpp"
#include "ide/events/history_reads.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

constexpr std::uint64_t k_day = 86'400;
constexpr std::uint64_t k_march_1 = 1'709'251'200;  // 2024-03-01 00:00:00 UTC

TEST(HistoryStats, BytesPerDayFromEveryFileOfTheLog) {
  testing::TempDir dir;
  const stdfs::path file = dir / "events.jsonl";
  EventLog log(file);
  const std::string a = R"({"at":)" + std::to_string(k_march_1 - 10) + R"(,"kind":"k","summary":"a"})";
  const std::string b = R"({"at":)" + std::to_string(k_march_1 + 5) + R"(,"kind":"k","summary":"bb"})";
  const std::string c = R"({"at":)" + std::to_string(k_march_1 + k_day) + R"(,"kind":"k","summary":"c"})";
  // Not counted: a blank between the brace and the key, `at` not first, blanks only, no digits, a
  // time past the year 9999.
  const std::string passed = R"({ "at":5,"kind":"k","summary":"x"})"
                             "\n"
                             R"({"kind":"k","at":5,"summary":"x"})"
                             "\n   \n"
                             R"({"at":"5"})"
                             "\n"
                             R"({"at":253402300800,"kind":"k","summary":"x"})"
                             "\n"
                             R"({"at":18446744073709551615,"kind":"k","summary":"x"})"
                             "\n";
  testing::write_file(next_event_log_path(file, k_march_1 - 10), a + "\r\n" + passed + b + "\n");
  testing::write_file(file, c + "\n" + b);                            // the last line without its line feed
  stdfs::create_directories(dir / "events-2024-01-01-000000.jsonl");  // a folder in the series counts no file

  const HistoryStats stats = history_stats(log, k_march_1 + 3 * k_day);
  EXPECT_EQ(stats.files, 2u);
  EXPECT_EQ(stats.bytes, stdfs::file_size(file) + stdfs::file_size(event_log_files(file).back()));
  EXPECT_EQ(stats.cap, 67'108'864u);
  ASSERT_EQ(stats.days.size(), 3u);
  EXPECT_EQ(stats.days[0].day, "2024-02-29");
  EXPECT_EQ(stats.days[0].bytes, a.size() + 1);
  EXPECT_EQ(stats.days[1].day, "2024-03-01");
  EXPECT_EQ(stats.days[1].bytes, 2 * (b.size() + 1));
  EXPECT_EQ(stats.days[2].bytes, c.size() + 1);
  EXPECT_EQ(stats.from, k_march_1 - 10);
  EXPECT_EQ(stats.to, k_march_1 + k_day);
  EXPECT_EQ(stats.month, "2024-03");

  // The current file grew: read again. An earlier file of the same size is not.
  testing::write_file(file, c + "\n" + b + "\n" + c + "\n");
  const stdfs::path earlier = event_log_files(file).back();
  std::string same_size = testing::read_file(earlier);
  same_size[0] = 'x';
  testing::write_file(earlier, same_size);
  const HistoryStats again = history_stats(log, k_march_1 + 3 * k_day);
  EXPECT_EQ(again.days[0].bytes, a.size() + 1) << "the earlier file was read again";
  EXPECT_EQ(again.days[2].bytes, 2 * (c.size() + 1));
}

TEST(HistoryStats, ThisMonthsReadsByHowAndWho) {
  testing::TempDir dir;
  const stdfs::path file = dir / "events.jsonl";
  EventLog log(file);
  append_history_reads(file, {
                                 {k_march_1 - 1, "Helper", "seen in its conversation", {"f"}, "c0"},
                                 {k_march_1, "Helper", "seen in its conversation", {"f"}, "c1"},
                                 {k_march_1 + 9, "Helper", "seen in its conversation", {"f"}, "c2"},
                                 {k_march_1 + 9, "the person", "through the IDE", {"f"}, {}},
                             });
  const HistoryStats stats = history_stats(log, k_march_1 + k_day);
  EXPECT_EQ(json::write_text(stats),
            R"({"files":0,"bytes":0,"cap":67108864,"days":[],"from":null,"to":null,"month":"2024-03","reads":[)"
            R"({"who":"Helper","how":"seen in its conversation","times":2},)"
            R"({"who":"the person","how":"through the IDE","times":1}],)"
            R"("notCounted":"Not counted: a person opening the files in an editor or a folder, a shell session, and )"
            R"(any app other than Claude Code and Codex."})");
}

}  // namespace
}  // namespace morvik::ide
