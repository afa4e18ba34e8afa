// The step-away record: what `away.json` holds, how it is written, and what reads as no record.

#include "ide/inbox/away.hpp"

#include <gtest/gtest.h>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using namespace away;

// A file that cannot be read gives empty text, so the comparison in the test fails and shows it.
std::string file_text(const std::filesystem::path& folder) {
  return morvik::fs::read_file(folder / "away.json", morvik::fs::k_state_file_limit).value_or("");
}

TEST(AwayRecord, IsWrittenWithItsNullsAndEmptyGrantsAndReadBackAsWritten) {
  testing::TempDir dir;
  Kept kept;
  kept.away = Away{.at = 500, .reach = AwayReach::needs_you};
  ASSERT_TRUE(write_away(dir.path(), kept));
  // The whole text is fixed here: unset values are written as null and the empty grants as [], but
  // an empty unfiled list gets no key at all. There is no newline at the end.
  EXPECT_EQ(file_text(dir.path()),
            "{\n"
            "  \"away\": {\n"
            "    \"at\": 500,\n"
            "    \"backAt\": null,\n"
            "    \"lastWords\": null,\n"
            "    \"popped\": false,\n"
            "    \"back\": null,\n"
            "    \"grants\": [],\n"
            "    \"reach\": \"needs-you\"\n"
            "  },\n"
            "  \"asked\": null\n"
            "}");
  EXPECT_EQ(read_away(dir.path()), kept);

  kept.away->back_at = 1'000;
  kept.away->last_words = LastWords{.text = "ship it", .to = "s1", .at = 499};
  // One grant has a card and the other does not, so both shapes go through the round trip.
  kept.away->grants = {Grant{.kind = GrantKind::stop, .project = "web", .words = "stop them", .at = 501},
                       Grant{.kind = GrantKind::land, .project = "web", .card = "q3", .words = "land q3", .at = 502}};
  kept.asked = 400;
  kept.unfiled = {Unfiled{.card = "q7", .who = "Helper 1", .default_answer = "Carry on"},
                  Unfiled{.card = "q8", .who = "Helper 2"}};
  ASSERT_TRUE(write_away(dir.path(), kept));
  const std::string text = file_text(dir.path());
  // The second entry ends after "who" without a comma, which shows that a missing default is left
  // out and not written as null.
  EXPECT_NE(
      text.find("\"unfiled\": [\n    {\n      \"card\": \"q7\",\n      \"who\": \"Helper 1\",\n      "
                "\"default\": \"Carry on\"\n    },\n    {\n      \"card\": \"q8\",\n      \"who\": \"Helper 2\"\n"),
      std::string::npos)
      << text;
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_EQ(read_away(dir.path()), kept);
  EXPECT_TRUE(is_away(kept));
  // The person came back at 900, before the planned 1000; a set `back` ends the step-away whatever
  // back_at says.
  kept.away->back = 900;
  EXPECT_FALSE(is_away(kept));
}

TEST(AwayRecord, AFileThatDoesNotHoldOneValidRecordReadsAsNotAway) {
  testing::TempDir dir;
  // One bad part voids the whole record: an unknown reach, a missing `at`, a repeated key at
  // either level, text after the object, a negative or fractional time, an incomplete grant or
  // unfiled entry, a top level that is no object, and an empty file.
  const std::string_view cases[] = {
      R"({"away":{"at":5,"reach":"elsewhere"}})",
      R"({"away":{"backAt":5}})",
      R"({"away":{"at":5},"away":{"at":6}})",
      R"({"away":{"at":5,"at":6}})",
      R"({"away":{"at":5}} x)",
      R"({"away":{"at":-5}})",
      R"({"away":{"at":5.5}})",
      R"({"away":{"at":5,"grants":[{"kind":"land","project":"web","at":1}]}})",
      R"({"unfiled":[{"card":"q1"}]})",
      R"([])",
      "",
  };
  for (std::string_view text : cases) {
    ASSERT_TRUE(morvik::fs::write_file_atomic(dir.path() / "away.json", text));
    EXPECT_EQ(read_away(dir.path()), Kept{}) << text;
  }
  // A missing file gives the same empty record as a damaged one.
  std::filesystem::remove(dir.path() / "away.json");
  EXPECT_EQ(read_away(dir.path()), Kept{});

  // Keys the reader does not know are passed over, and are not written back.
  ASSERT_TRUE(morvik::fs::write_file_atomic(
      dir.path() / "away.json",
      R"({"mood":1,"away":{"at":5,"extra":{"a":[1]}},"unfiled":[{"card":"q1","who":"H","x":0}]})"));
  const Kept kept = read_away(dir.path());
  ASSERT_TRUE(kept.away);
  EXPECT_EQ(kept.away->at, 5u);
  // The text names no reach, so this is the default.
  EXPECT_EQ(kept.away->reach, AwayReach::main_chat);
  ASSERT_EQ(kept.unfiled.size(), 1u);
  // Reading and writing back loses unknown keys, so a key added to the file by hand does not
  // outlive the next write.
  ASSERT_TRUE(write_away(dir.path(), kept));
  EXPECT_EQ(file_text(dir.path()).find("extra"), std::string::npos);
  EXPECT_EQ(file_text(dir.path()).find("mood"), std::string::npos);
}

TEST(AwayRecord, AWriteThatFailsSaysWhereAndWhy) {
  testing::TempDir dir;
  // The data folder's place is a file, so nothing can be written below it.
  testing::write_file(dir.path() / "data", "x");
  // The record's content plays no part; the path alone makes the write fail.
  const auto written = write_away(dir.path() / "data", Kept{});
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("The step-away could not be kept in " +
                                          (dir.path() / "data" / "away.json").string() + " ("))
      << written.error();
  // Only the frame of the sentence is checked, because the reason inside the parentheses comes
  // from the failed write.
  EXPECT_TRUE(written.error().ends_with(").")) << written.error();

  // What stands at the name and cannot be read is set aside with a sentence, never written over.
  std::filesystem::create_directories(dir.path() / "away.json" / "inside");
  ::testing::internal::CaptureStderr();
  // A folder stands where the file belongs. The write must still succeed, and finding "inside"
  // under the new name shows that the old content was moved whole.
  ASSERT_TRUE(write_away(dir.path(), Kept{}));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(said.starts_with("step-away: " + (dir.path() / "away.json").string() + " could not be read (")) << said;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "away.json.unreadable" / "inside"));
}

// Four fifths of 86400 seconds is 69120, so 69119 gives no day count and 69120 gives "in 1 day".
// From there days are rounded: 129600 is one and a half and gives 2. A moment in the past gets no
// count. Seconds are cut off, as 1028800 falls at 21:46:40 and reads 21:46.
TEST(AwayRecord, UtcTimePhraseCountsDaysFromFourFifthsOfOne) {
  const struct {
    std::uint64_t moment;
    std::uint64_t now;
    std::string_view phrase;
  } cases[] = {
      {1'028'800, 1'000'000, "21:46 UTC"},
      {1'000'000 + 69'119, 1'000'000, "08:58 UTC"},
      {1'000'000 + 69'120, 1'000'000, "08:58 UTC in 1 day"},
      {1'000'000 + 129'600, 1'000'000, "01:46 UTC in 2 days"},
      {1'000'000 + 7 * 86'400, 1'000'000, "13:46 UTC in 7 days"},
      {1'000'000 - 200'000, 1'000'000, "06:13 UTC"},
      {0, 0, "00:00 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_time_phrase(c.moment, c.now), c.phrase) << c.moment;
}

}  // namespace
}  // namespace morvik::ide
