/*
 * Checks how usage figures are read and worded, from raw timestamp and window objects up to the
 * text that agents are given. The first test feeds tables of input straight to the two parsing
 * functions. The second builds a Codex home in a temporary folder, reads its record, sets that
 * record against notices from the screens and passes the resulting readings on to the JSON and
 * text writers. Its later steps reuse the record, accounts and readings of the earlier ones, so
 * their order matters.
 */
#include "ide/accounts/account_usage.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

#include "common/json/read.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(AccountUsage, TimestampsAndWindowsInTheProgramsOwnWords) {
  struct Stamp {
    std::string_view text;
    std::optional<std::uint64_t> seconds;
  };
  // The leap day must count as a real date. One second before 1970 gives none instead of wrapping
  // round in the unsigned result, while the epoch itself is a valid 0. A space in place of the T,
  // or missing seconds, makes the whole text unreadable.
  for (const Stamp& row : std::initializer_list<Stamp>{
           {"2026-01-15T10:30:00Z", 1768473000},
           {"2026-01-15T10:30:00.123+02:00", 1768473000},
           {"2024-02-29T00:00:00", 1709164800},
           {"1970-01-01T00:00:00Z", 0},
           {"1969-12-31T23:59:59Z", std::nullopt},
           {"2026-01-15 10:30:00", std::nullopt},
           {"2026-01-15T10:30", std::nullopt},
       })
    EXPECT_EQ(timestamp_seconds(row.text), row.seconds) << row.text;

  struct Windows {
    std::string_view json;
    std::string_view words;
  };
  // Shares are rounded to one decimal and a zero decimal is dropped: 42.04 gives 42% and 10.45
  // gives 10.5%. A length is named in the largest unit that fits whole, so 300 minutes is 5-hour
  // but 90 stays 90-minute. A window without a numeric share is left out, and a negative length
  // loses only its name.
  for (const Windows& row : std::initializer_list<Windows>{
           {R"({"primary":{"used_percent":42.04,"window_minutes":300,"resets_in_seconds":3900},
                "secondary":{"used_percent":10.45,"window_minutes":10080,"resets_at":1000090000}})",
            "5-hour window: 42% used, resets 1 h 5 min after this was said; 1-week window: 10.5% used, resets 1 d 0 h "
            "after this was said"},
           {R"({"primary":{"used_percent":7,"window_minutes":90,"resets_at":10}})",
            "90-minute window: 7% used, resets 0 min after this was said"},
           {R"({"primary":{"window_minutes":300},"secondary":{"used_percent":1,"window_minutes":-5}})",
            "window: 1% used"},
           {R"({"primary":{"used_percent":"42"}})", ""},
       }) {
    auto document = json::parse(row.json);
    ASSERT_TRUE(document);
    // The second argument is the moment of speaking, from which an absolute reset is counted:
    // 1000090000 - 1000003600 = 86400 seconds, hence "1 d 0 h". A reset at 10 is long past and
    // reads as 0 min.
    EXPECT_EQ(describe_rate_windows(document->root(), 1000003600), row.words) << row.json;
  }
}

// The newest usable record across the session logs wins, read from the last line up; the screen's
// line wins only when it was seen later; GitHub accounts are not listed.
TEST(AccountUsage, ReadsCodexsRecordAndTheScreensLine) {
  testing::TempDir home;
  const auto logs = home / "sessions" / "2026" / "01" / "15";
  testing::write_file(logs / "old.jsonl",
                      R"({"timestamp":"2026-01-15T09:00:00Z","payload":{"rate_limits":{"primary":{"used_percent":5}}}})"
                      "\n");
  // Read from the bottom, the last line is not JSON although it contains rate_limits, and the one
  // above has a share that is no number. Both must be passed over to reach the first line with its
  // 20%.
  testing::write_file(
      logs / "new.jsonl",
      R"({"timestamp":"2026-01-15T10:00:00Z","msg":{"rate_limits":{"primary":{"used_percent":20,"window_minutes":300}}}})"
      "\n"
      R"({"timestamp":"2026-01-15T10:05:00Z","rate_limits":{"primary":{"used_percent":"x"}}})"
      "\r\nnot json rate_limits\n");
  // This file lies deeper than the search goes, so its 99% must not appear even though it is
  // written last.
  testing::write_file(home / "sessions" / "a" / "b" / "c" / "d" / "e" / "deep.jsonl",
                      R"({"rate_limits":{"primary":{"used_percent":99}}})");
  // The times are set apart explicitly, because two files written in quick succession could carry
  // the same one.
  std::filesystem::last_write_time(logs / "old.jsonl",
                                   std::filesystem::last_write_time(logs / "new.jsonl") - std::chrono::hours(1));
  const auto record = codex_usage_record(home.path());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->words, "5-hour window: 20% used");
  EXPECT_EQ(record->at, *timestamp_seconds("2026-01-15T10:00:00Z"));

  // The temporary home is given as the account's folder, which keeps CODEX_HOME and the real
  // user's home out of the test.
  const std::vector<Account> accounts{
      {.id = "x1", .vendor = Vendor::codex, .label = "Work", .folder = home.path().string()},
      {.id = "gh", .vendor = Vendor::github, .label = "Me"},
      {.id = "claude", .vendor = Vendor::claude, .label = "Usual"},
  };
  // The x1 notice carries exactly the record's time, to exercise the tie.
  std::map<std::string, LimitNotice, std::less<>> screen{
      {"x1", {"You've hit your usage limit", "on Helper 2's screen", record->at}},
      {"claude", {"5-hour limit reached", "on Helper 1's screen", 77}},
  };
  auto readings = usage_readings(accounts, screen);
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(json::write_text(readings[0]),
            R"({"account":"x1","vendor":"codex","name":"Codex · Work","says":"5-hour window: 20% used",)"
            R"("from":"Codex's own record of its limits","at":1768471200})");
  EXPECT_EQ(readings[1], (UsageReading{"claude", "claude", "Claude Code · Usual", "5-hour limit reached",
                                       "on Helper 1's screen", 77}));
  // One second later is enough to turn the tie in favour of the screen. The readings taken above
  // are values and keep the Codex wording for the text check below.
  screen["x1"].seen_at = record->at + 1;
  EXPECT_EQ(usage_readings(accounts, screen)[0].from, "on Helper 2's screen");
  EXPECT_EQ(json::write_text(usage_readings({accounts[2]}, {})[0]),
            R"({"account":"claude","vendor":"claude","name":"Claude Code · Usual","says":null,"from":null,"at":null})");

  // Agents are told the same readings as text, with what has not been said named unknown.
  EXPECT_EQ(plan_usage_text({}), "How much of each plan is used, as each app itself says (nothing is estimated):");
  EXPECT_EQ(plan_usage_text({readings[0], usage_readings({accounts[2]}, {})[0]}),
            "How much of each plan is used, as each app itself says (nothing is estimated):\n"
            "- Codex · Work (id x1): 5-hour window: 20% used \u2014 Codex's own record of its limits\n"
            "- Claude Code · Usual (id claude): unknown \u2014 its app has said nothing the IDE can read");
}

}  // namespace
}  // namespace morvik::ide
