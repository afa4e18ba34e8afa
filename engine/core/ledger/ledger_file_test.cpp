#include "engine/core/ledger/ledger_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include "testsupport/testsupport.hpp"

namespace morvik::engine::ledger {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t k_ledger_limit = std::uint64_t{1} << 20;
constexpr std::string_view k_first_ledger = "# Decisions\n\n### D-001 \u2014 Use tabs\n";
constexpr std::string_view k_second_ledger = "# Decisions\n\n### D-002 \u2014 Use spaces\n";

std::string ledger_content_of(const fs::path& file, std::uint64_t limit = k_ledger_limit) {
  const auto read = read_ledger_file(file, limit);
  return read ? std::string(read->reading->text()) : "unreadable";
}

TEST(LedgerFile, ARequestReadsTheLedgerOnceAndLetsItGoWhenItEnds) {
  morvik::testing::TempDir dir;
  const fs::path file = dir / ".ai" / "DECISIONS-LEDGER.md";
  morvik::testing::write_file(file, k_first_ledger);

  // Outside a request every call reads the file as it is now.
  EXPECT_EQ(ledger_content_of(file), k_first_ledger);
  morvik::testing::write_file(file, k_second_ledger);
  EXPECT_EQ(ledger_content_of(file), k_second_ledger);

  {
    const LedgerReadings request;
    const auto first = read_ledger_file(file, k_ledger_limit);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reading->readout.fields.size(), 1u);
    morvik::testing::write_file(file, k_first_ledger);
    {
      // A step of the same request in a nested scope, asking under another
      // spelling of the same path, is given the same reading.
      const LedgerReadings step;
      const auto again = read_ledger_file(dir / ".ai" / "." / "DECISIONS-LEDGER.md", k_ledger_limit);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->reading, first->reading);
    }
    EXPECT_EQ(ledger_content_of(file), k_second_ledger);
    // A smaller limit than the content is read from disk, and refused as too large.
    EXPECT_EQ(ledger_content_of(file, 4), "unreadable");
    // A read that failed is never kept: the file is tried again once it is there.
    const fs::path later = dir / "later.md";
    EXPECT_EQ(ledger_content_of(later), "unreadable");
    morvik::testing::write_file(later, k_first_ledger);
    EXPECT_EQ(ledger_content_of(later), k_first_ledger);
  }
  // The request ended: the file is read again.
  EXPECT_EQ(ledger_content_of(file), k_first_ledger);
}

// A scope that names its ledger hands the request's one reading of it to the steps that want its
// bytes, read by the first step that asks and awaited by the others; it hands nothing for another
// file, nor once the request ends.
TEST(LedgerFile, ARequestNamingItsLedgerHandsEveryStepItsOneReading) {
  morvik::testing::TempDir dir;
  const fs::path file = dir / ".ai" / "DECISIONS-LEDGER.md", other = dir / ".ai" / "NOTES.md";
  std::string ledger = "# Decisions\n";
  for (int n = 0; n < 2000; ++n)
    ledger += "\n### D-" + std::to_string(n) + " \u2014 Use tabs\n\n- **Status:** locked\n";
  morvik::testing::write_file(file, ledger);
  morvik::testing::write_file(other, ledger);
  {
    const LedgerReadings request(dir / ".ai" / "." / "DECISIONS-LEDGER.md");
    const SharedLedgers steps;
    EXPECT_FALSE(steps.reading_of(other));
    std::vector<std::optional<LedgerFile>> readings(8);
    {
      std::latch start(static_cast<std::ptrdiff_t>(readings.size()));
      std::vector<std::jthread> at_once;
      for (auto& reading : readings)
        at_once.emplace_back([&] {
          start.arrive_and_wait();
          reading = steps.reading_of(file);
        });
    }
    for (const auto& reading : readings) {
      ASSERT_TRUE(reading);
      EXPECT_EQ(reading->reading, readings.front()->reading);
      EXPECT_EQ(reading->content(), ledger);
    }
    morvik::testing::write_file(file, k_first_ledger);
    EXPECT_EQ(steps.reading_of(file)->reading, readings.front()->reading);
  }
  EXPECT_FALSE(SharedLedgers().reading_of(file));
}

// A file that holds the bytes of the reading kept from the last read is given that reading (it is
// compared as it is read, not read whole); one that differs anywhere, even at the same size, is read.
TEST(LedgerFile, AFileHoldingTheKeptBytesIsGivenTheKeptReading) {
  morvik::testing::TempDir dir;
  const fs::path file = dir / "DECISIONS-LEDGER.md";
  morvik::testing::write_file(file, k_first_ledger);
  const auto first = read_ledger_file(file, k_ledger_limit);
  ASSERT_TRUE(first);
  const auto again = read_ledger_file(file, k_ledger_limit);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->reading, first->reading);

  std::string same_size(k_first_ledger);
  same_size[same_size.size() - 2] = 'X';
  for (const std::string& changed : {same_size, std::string(k_first_ledger) + "- more\n",
                                     std::string(k_first_ledger).substr(0, k_first_ledger.size() - 1)}) {
    morvik::testing::write_file(file, k_first_ledger);
    ASSERT_TRUE(read_ledger_file(file, k_ledger_limit));
    morvik::testing::write_file(file, changed);
    EXPECT_EQ(ledger_content_of(file), changed);
  }
}

// The bytes of a text are let go once decoded; those of a file that is not text are kept, for the
// damage is placed in them as the file holds them.
TEST(LedgerFile, KeepsTheBytesOnlyOfAFileThatIsNotText) {
  morvik::testing::TempDir dir;
  const fs::path file = dir / "DECISIONS-LEDGER.md";
  morvik::testing::write_file(file, k_first_ledger);
  const auto text = read_ledger_file(file, k_ledger_limit);
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->reading->non_text);
  EXPECT_EQ(text->bytes, nullptr);

  for (const std::string& damaged : {std::string(k_first_ledger) + "\xFF", std::string(k_first_ledger) + '\0'}) {
    morvik::testing::write_file(file, damaged);
    const auto read = read_ledger_file(file, k_ledger_limit);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->reading->non_text);
    ASSERT_NE(read->bytes, nullptr);
    EXPECT_EQ(*read->bytes, damaged);
  }
}

}  // namespace
}  // namespace morvik::engine::ledger
