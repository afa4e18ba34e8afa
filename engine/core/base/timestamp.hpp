#pragma once
// Request times as the engine writes them: ISO-8601 in UTC with milliseconds, the way JavaScript's
// Date.prototype.toISOString writes them ("2024-05-01T09:30:00.250Z").

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvik::engine {

// `at` as "YYYY-MM-DDTHH:MM:SS.mmmZ" (milliseconds truncated, as JavaScript does).
std::string iso_timestamp(std::chrono::sys_time<std::chrono::milliseconds> at);

// The current time, written by `iso_timestamp`.
std::string now_iso_timestamp();

// Days from 1970-01-01 to day `day` of month `month` (1 to 12) of `year` in the proleptic Gregorian
// calendar; a day of the month beyond the month's length (or below 1) counts on from its first day.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// Milliseconds since 1970 of a text "YYYY-MM-DDTHH:MM:SS[.mmm]Z", read as UTC; 0 for a text that
// does not have this form or names no real date. Never fails.
std::int64_t iso_timestamp_millis(std::string_view text);

}  // namespace morvik::engine
