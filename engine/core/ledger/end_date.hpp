#pragma once
// End dates and instants. "Holds until" is the one field whose purpose is to take authority away,
// so its reader gives three answers, not two: no end date, a date, or a value nobody can read. The
// third is never taken for the first. A date is a real calendar date, not merely a text shaped
// like one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {

enum class EndDateKind { none, date, ambiguous };
// "none", "date", "ambiguous".
std::string_view end_date_kind_name(EndDateKind kind);

struct EndDate {
  EndDateKind kind = EndDateKind::none;
  Text value;          // for a date: the date as written (the whole value, or its part before a note)
  std::string detail;  // for an ambiguous value: the sentence saying why it cannot be relied on
};

// Reads a "Holds until" value as the field reader returns it.
EndDate parse_end_date(TextView value);
// "YYYY-MM-DD" naming a real day, optionally followed by a time that reads.
bool is_calendar_date(TextView text);
// Milliseconds since 1970-01-01T00:00:00Z (proleptic Gregorian) of a date or a date and time
// ("T" or a space, hh:mm, optional :ss and fraction, optional "Z" or ±hh:mm; UTC without one).
std::optional<std::int64_t> parse_instant(TextView text);
// The same for a text in UTF-8 (which must be valid), read in its bytes.
std::optional<std::int64_t> parse_instant(std::string_view utf8);

}  // namespace morvik::engine::ledger
