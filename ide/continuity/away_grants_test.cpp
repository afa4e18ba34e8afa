// The person's leave is found only while they are away, for its own kind, project and card.
#include "ide/continuity/away_grants.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using away::Grant;
using away::GrantKind;

TEST(AwayGrants, AGrantCoversItsKindProjectAndCardWhileThePersonIsAway) {
  testing::TempDir dir;
  // With no record there is no step-away, so the lookup ends before the time matters and the real
  // clock will do.
  EXPECT_FALSE(find_away_grant(dir.path(), GrantKind::stop, "web"));
  Kept kept;
  kept.away = away::Away{.at = 500};
  kept.away->grants = {Grant{.kind = GrantKind::land, .project = "web", .card = "q3", .words = "land q3", .at = 501},
                       Grant{.kind = GrantKind::stop, .project = "web", .words = "stop them", .at = 502}};
  ASSERT_TRUE(write_away(dir.path(), kept));
  struct Case {
    GrantKind kind;
    const char* project;
    std::optional<std::string_view> card;
    const char* words;
  };
  // Fixed at 600, shortly after the step-away began at 500. With the real clock the leave would
  // have lapsed long ago and each case would find nothing.
  const ManualClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(600)));
  // A null `words` means no grant may be found. The last case asks about the project as a whole:
  // leave limited to card q3 does not stretch to that.
  for (const Case& c : std::initializer_list<Case>{{GrantKind::stop, "web", {}, "stop them"},
                                                   {GrantKind::stop, "api", {}, nullptr},
                                                   {GrantKind::land, "web", "q3", "land q3"},
                                                   {GrantKind::land, "web", "q4", nullptr},
                                                   {GrantKind::land, "web", {}, nullptr}}) {
    const auto grant = find_away_grant(dir.path(), c.kind, c.project, c.card, clock);
    EXPECT_EQ(grant ? std::optional<std::string>(grant->words) : std::nullopt,
              c.words ? std::optional<std::string>(c.words) : std::nullopt)
        << c.project << c.card.value_or("");
  }
  // The clock still reads 600, well before the leave would lapse at 86900, so it is the return
  // alone that ends it.
  kept.away->back = 600;
  ASSERT_TRUE(write_away(dir.path(), kept));
  EXPECT_FALSE(find_away_grant(dir.path(), GrantKind::stop, "web", {}, clock));
}

// Leave lasts 12 hours past the return time the person gave, else 24 hours past leaving; the last
// second still counts.
TEST(AwayGrants, LeaveLapsesWithTheStepAway) {
  testing::TempDir dir;
  struct Case {
    std::optional<std::uint64_t> back_at;
    std::uint64_t now;
    bool found;
  };
  // With a return time of 1000 the last second is 1000 + 43200 = 44200. Without one it is counted
  // from leaving: 500 + 86400 = 86900. Each pair tries that second and the one after it.
  for (const Case& c : std::initializer_list<Case>{
           {1000, 44200, true}, {1000, 44201, false}, {std::nullopt, 86900, true}, {std::nullopt, 86901, false}}) {
    Kept kept;
    kept.away = away::Away{.at = 500, .back_at = c.back_at};
    kept.away->grants = {Grant{.kind = GrantKind::stop, .project = "web", .words = "stop them", .at = 501}};
    ASSERT_TRUE(write_away(dir.path(), kept));
    const ManualClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(c.now)));
    EXPECT_EQ(find_away_grant(dir.path(), GrantKind::stop, "web", {}, clock).has_value(), c.found)
        << c.back_at.value_or(0) << " at " << c.now;
  }
}

}  // namespace
}  // namespace morvik::ide
