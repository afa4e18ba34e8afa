// The presence limit read from the install stamp, with how the stamp was read.

#include "engine/core/repository/presence_limit.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

// Each row goes through the whole path from a file on disk to the resolution, and all fields are
// checked together, so a right limit with a wrong flag or state still fails.
TEST(PresenceLimit, EachStampGivesItsLimitStateAndRawValue) {
  struct Case {
    const char* stamp;  // nullptr: no stamp file
    std::uint64_t limit;
    bool configured, invalid;
    const char* state;
    const char* raw;  // JSON.stringify of the raw value; nullptr when there is none
  };
  // The rows take both ends of the range and one step past each (0, 1, 100, 101), then number
  // forms and types that are not usable, then stamps that yield no value. 12.0 stringifies as 12,
  // so the raw text alone does not show why it was turned down.
  const Case cases[] = {
      {nullptr, 12, false, false, "absent", nullptr},
      {"{\"brainRoot\": \".ai\"}", 12, false, false, "parsed", nullptr},
      {"{\"presenceLimit\": 1}", 1, true, false, "parsed", "1"},
      {"{\"presenceLimit\": 100}", 100, true, false, "parsed", "100"},
      {"\xEF\xBB\xBF{\"presenceLimit\": 3}", 3, true, false, "parsed", "3"},
      {"{\"presenceLimit\": 0}", 12, true, true, "parsed", "0"},
      {"{\"presenceLimit\": 101}", 12, true, true, "parsed", "101"},
      {"{\"presenceLimit\": -5}", 12, true, true, "parsed", "-5"},
      {"{\"presenceLimit\": 12.0}", 12, true, true, "parsed", "12"},
      {"{\"presenceLimit\": 3e0}", 12, true, true, "parsed", "3"},
      {"{\"presenceLimit\": \"5\"}", 12, true, true, "parsed", "\"5\""},
      {"{\"presenceLimit\": null}", 12, true, true, "parsed", "null"},
      {"[1, 2]", 12, false, false, "not-an-object", nullptr},
      {"{\"presenceLimit\": 3, \"presenceLimit\": 4}", 12, false, false, "duplicate-keys", nullptr},
      {"{\"presenceLimit\": 3", 12, false, false, "invalid-json", nullptr},
      {"{\"presenceLimit\": 3, \"x\": \"\xFF\"}", 12, false, false, "undecodable", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp ? c.stamp : "(no stamp)");
    // A new folder for each row keeps one row's stamp from being read by another.
    morvik::testing::TempDir dir;
    if (c.stamp) morvik::testing::write_file(dir / "tools/brain/brain-kit.json", c.stamp);
    const PresenceLimitResolution r = read_presence_limit(dir.path());
    EXPECT_EQ(r.limit, c.limit);
    EXPECT_EQ(r.configured, c.configured);
    EXPECT_EQ(r.invalid, c.invalid);
    EXPECT_EQ(r.state, c.state);
    // The detail must be empty for exactly these two states and filled for every other.
    EXPECT_EQ(r.detail.empty(), r.state == "parsed" || r.state == "absent") << r.detail;
    if (r.state == "not-an-object") {
      EXPECT_EQ(r.detail, "the file parsed as JSON but does not hold a configuration object.");
    }
    // ASSERT ends the test on a mismatch, so the dereference below is reached only when raw holds
    // a value.
    ASSERT_EQ(r.raw.has_value(), c.raw != nullptr);
    if (c.raw) {
      EXPECT_EQ(json_stringify(*r.raw), c.raw);
    }
  }
}

}  // namespace
}  // namespace morvik::engine
