/*
 * Runs tables of literal texts through the end-date and instant readers and compares each answer
 * with a hand-written one. The first test covers parse_end_date, including the sentence it builds
 * for a value it cannot read. The second covers parse_instant in both overloads, then
 * is_calendar_date, which accepts a time only if parse_instant can read it.
 */
#include "engine/core/ledger/end_date.hpp"

#include <gtest/gtest.h>

namespace morvik::engine::ledger {
namespace {

TEST(LedgerEndDates, ThreeAnswersNeverTwo) {
  struct Case {
    std::u32string_view value;
    EndDateKind kind;
    // Expected EndDate::value; it stays empty for both `none` and `ambiguous`, so an unreadable
    // text never leaks out as a date.
    std::u32string_view date;
  };
  const auto none = EndDateKind::none, date = EndDateKind::date, unreadable = EndDateKind::ambiguous;
  // Phrases must match the whole value after lowercasing, so "never ever" is unreadable although
  // "never" means no end date. 1900 divides by 100 but not by 400, so it has no 29 February.
  for (const Case& c : std::initializer_list<Case>{
           {U"", none, U""},
           {U"\u2014", none, U""},
           {U"\u2014 no end date was set \u2014", none, U""},
           {U"None", none, U""},
           {U"N/A", none, U""},
           {U"open-ended", none, U""},
           {U"Open Ended", none, U""},
           {U"2027-01-31", date, U"2027-01-31"},
           {U"\u20142027-01-31", date, U"2027-01-31"},
           {U"2027-01-31 \u2014 renewal due", date, U"2027-01-31"},
           {U"2024-02-29", date, U"2024-02-29"},
           {U"2027-01-31T12:00:00Z", date, U"2027-01-31T12:00:00Z"},
           {U"2026-31-01", unreadable, U""},
           {U"2026-02-30", unreadable, U""},
           {U"2025-02-29", unreadable, U""},
           {U"1900-02-29", unreadable, U""},
           {U"soon", unreadable, U""},
           {U"Q3 2027", unreadable, U""},
           {U"2027-01-31T25:00:00Z", unreadable, U""},
           {U"never ever", unreadable, U""},
       }) {
    const EndDate end = parse_end_date(c.value);
    EXPECT_EQ(end.kind, c.kind) << to_utf8(c.value);
    EXPECT_EQ(to_utf8(end.value), to_utf8(c.date)) << to_utf8(c.value);
  }
  EXPECT_EQ(parse_end_date(U"soon").detail,
            "the end date reads \"soon\", which is neither a date (`YYYY-MM-DD`) nor a statement that there is no end "
            "date. It is NOT read as \"no expiry\": a commitment whose end date cannot be read is one nobody can rely "
            "on either way. Write `YYYY-MM-DD`, or `no end date was set`.");
  // The quoted value is cut at 80 UTF-16 units. After 79 x's the emoji needs units 80 and 81, so
  // the cut splits its surrogate pair and the remaining half is written as U+FFFD (EF BF BD).
  Text long_value(79, U'x');
  long_value.push_back(U'\U0001F600');
  long_value.push_back(U'!');
  EXPECT_NE(parse_end_date(long_value).detail.find("reads \"" + std::string(79, 'x') + "\xEF\xBF\xBD\","),
            std::string::npos);
}

TEST(LedgerEndDates, InstantsAreMillisecondsSinceTheEpochInUtc) {
  struct Case {
    std::u32string_view text;
    // Empty when the text must be rejected; 0 is a real answer, the epoch itself.
    std::optional<std::int64_t> ms;
  };
  // The offset is subtracted, so 00:00-00:30 is 30 minutes after midnight UTC, 1'800'000.
  // Fractions are padded or truncated to three digits: .5 gives 500, .123456 gives 123. Hour 24
  // passes only with zero minutes, seconds and milliseconds, and means the next midnight.
  for (const Case& c : std::initializer_list<Case>{
           {U"1970-01-01", 0},
           {U"1970-01-01T00:00:00.5Z", 500},
           {U"1970-01-01T00:00:00.123456", 123},
           {U"1970-01-01T01:00+01:00", 0},
           {U"1970-01-01T00:00-00:30", 1'800'000},
           {U"1970-01-01 00:01", 60'000},
           {U"2027-01-31T24:00", 1'801'440'000'000},
           {U"2000-03-01", 951'868'800'000},
           {U"1969-12-31T23:59:59Z", -1'000},
           {U"1970-01-01T00:00:00.", std::nullopt},
           {U"2027-01-31T24:00:01", std::nullopt},
           {U"1970-01-01T00:00+24:00", std::nullopt},
           {U"1970-01-01T00:00Zx", std::nullopt},
           {U"1970-01-01T00:60", std::nullopt},
           {U"1970-01-01T0:00", std::nullopt},
           // Characters beyond ASCII, which the UTF-8 reading meets as several bytes each.
           {U"\uFF11970-01-01", std::nullopt},
           {U"1970-01-01\u00A0", std::nullopt},
           {U"1970-01-01T00:00Z\u00A0", std::nullopt},
           {U"1970-01-01T00:00\u221201:00", std::nullopt},
           {U"1970-01-01T00:00:00.\u0661", std::nullopt},
           {U"1970\u201101-01", std::nullopt},
       }) {
    EXPECT_EQ(parse_instant(c.text), c.ms) << to_utf8(c.text);
    // Read in its bytes, the same text is the same instant.
    EXPECT_EQ(parse_instant(std::string_view(to_utf8(c.text))), c.ms) << to_utf8(c.text);
  }
  EXPECT_TRUE(is_calendar_date(U"2027-01-31 10:00"));
  // One space may stand between date and time, but whitespace after that is refused.
  EXPECT_FALSE(is_calendar_date(U"2027-01-31 10:00 Z"));
  EXPECT_FALSE(is_calendar_date(U"2027-01-31x"));
}

}  // namespace
}  // namespace morvik::engine::ledger
