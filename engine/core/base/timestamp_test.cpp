/*
 * Checks the timestamp functions against fixed pairs of instant and text, in both directions where
 * the reader accepts the form, then feeds the reader texts it must answer with 0.
 */
#include "engine/core/base/timestamp.hpp"

#include <gtest/gtest.h>

namespace morvik::engine {
namespace {

TEST(Timestamp, IsWrittenAsToIsoStringWritesItAndReadsBack) {
  using namespace std::chrono;
  struct Case {
    std::int64_t ms;
    std::string_view text;
  };
  // The rows cover the epoch, a leap day in a year divisible by 400, a negative count that must
  // round down to the day before, and the last instant written with a four-digit year.
  for (const auto& c : std::initializer_list<Case>{{0, "1970-01-01T00:00:00.000Z"},
                                                   {1714555800250, "2024-05-01T09:30:00.250Z"},
                                                   {951782400000, "2000-02-29T00:00:00.000Z"},
                                                   {-1, "1969-12-31T23:59:59.999Z"},
                                                   {253402300799999, "9999-12-31T23:59:59.999Z"}}) {
    EXPECT_EQ(iso_timestamp(sys_time<milliseconds>(milliseconds(c.ms))), c.text);
    EXPECT_EQ(iso_timestamp_millis(c.text), c.ms) << c.text;
  }
  EXPECT_EQ(iso_timestamp_millis("2024-05-01T09:30:00Z"), 1714555800000);
  // Past year 9999, and before year 0, JavaScript writes a sign and six digits.
  EXPECT_EQ(iso_timestamp(sys_time<milliseconds>(milliseconds(8'640'000'000'000'000))), "+275760-09-13T00:00:00.000Z");
  EXPECT_EQ(iso_timestamp(sys_time<milliseconds>(milliseconds(-8'640'000'000'000'000))), "-271821-04-20T00:00:00.000Z");
  // One millisecond before year 0 begins. These signed forms are only written, as the reader takes
  // four bare digits for the year.
  EXPECT_EQ(iso_timestamp(sys_time<milliseconds>(milliseconds(-62'167'219'200'001))), "-000001-12-31T23:59:59.999Z");
}

TEST(Timestamp, ATextThatIsNotAnInstantReadsAsZero) {
  // Nearly every text spoils a valid one in a single way, so a check dropped from the reader shows
  // up here by its text.
  for (std::string_view text :
       {"", "2024-05-01", "2024-05-01T09:30:00.25Z", "2024-05-01T09:30:00.250", "2024-02-30T00:00:00Z",
        "2024-05-01T24:00:00Z", "2024-05-01 09:30:00Z", "2024-05-01T09:30:00.250Zx", "+2024-05-01T09:30:00Z"}) {
    EXPECT_EQ(iso_timestamp_millis(text), 0) << text;
  }
}

}  // namespace
}  // namespace morvik::engine
