/*
 * Checks reading observations through a real event log in a temporary folder: their order, which
 * payloads are accepted, text matching and the command's limit. Each test fills its own log, and
 * most checks compare only the `what` texts, in the order returned.
 */
#include "ide/loop/observations.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/events/event_log.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The folder is declared before the log, so the log is destroyed first and its folder outlives it.
struct ObservationsLog {
  testing::TempDir dir;
  EventLog log{dir / "events.jsonl"};
  void add(std::optional<std::string> payload, std::string kind = "observation") {
    // Every event gets the same time of 1, so the order the tests see can only come from the `at`
    // inside the payload.
    log.record(Event{.at = 1, .kind = std::move(kind), .summary = "s", .payload = std::move(payload)});
  }
  void add(const Observation& o) { add(json::write_text(o)); }
  std::vector<std::string> whats(std::optional<std::string> matching, std::size_t most = 200) const {
    std::vector<std::string> out;
    for (const Observation& o : read_observations(log, matching, most)) out.push_back(o.what);
    return out;
  }
};

Observation observation_at(std::uint64_t at, std::string what, std::string found = "f", std::string method = "m") {
  return {.at = at,
          .what = std::move(what),
          .found = std::move(found),
          .method = std::move(method),
          .limits = "l",
          .who = "w",
          .on = "host"};
}

TEST(Observations, NewestFirstWithTiesInTheLogsOrderAndOnlyPayloadsThatRead) {
  ObservationsLog l;
  l.add(observation_at(10, "first at ten"));
  l.add(observation_at(30, "newest"));
  l.add(observation_at(10, "second at ten"));
  l.add(std::nullopt);
  l.add(R"({"at":40,"what":"no method","found":"f","limits":"l","who":"w","on":"h"})");
  // A negative `at` does not fit the unsigned field, so the whole payload is passed over.
  l.add(R"({"at":-1,"what":"negative","found":"f","method":"m","limits":"l","who":"w","on":"h"})");
  // With `at` 50 this would come first if events were not also chosen by their kind.
  l.add(R"({"at":50,"what":"not an observation","found":"f","method":"m","limits":"l","who":"w","on":"h"})",
        "observed");
  l.add(R"([20,"array form","f","m","l","w","h"])");
  l.add(R"([25,"array with about","f","m","l","w","h","the build"])");
  // A null `about` counts as absent and the unknown member "x" is ignored, so this one is
  // accepted.
  l.add(R"({"at":5,"what":"null about","found":"f","method":"m","limits":"l","who":"w","on":"h","about":null,"x":1})");
  EXPECT_EQ(l.whats(std::nullopt), (std::vector<std::string>{"newest", "array with about", "array form", "first at ten",
                                                             "second at ten", "null about"}));
  // The entry at 25 was added ninth yet is kept, which shows that the cut follows the sort.
  EXPECT_EQ(l.whats(std::nullopt, 2), (std::vector<std::string>{"newest", "array with about"}));
  EXPECT_TRUE(l.whats(std::nullopt, 0).empty());
  EXPECT_EQ(read_observations(l.log, std::nullopt, 1)[0], observation_at(30, "newest"));
}

TEST(Observations, TheMatchingTextIsTrimmedAndFoundAcrossFieldsWhateverItsCase) {
  ObservationsLog l;
  l.add(observation_at(1, "Build time", "41 s", "wall CLOCK"));
  l.add(observation_at(2, "peak memory", "2 GB", "ps"));
  auto about = observation_at(3, "ÉTÉ", "x");
  about.about = "Ünïcode";
  l.add(about);
  struct Case {
    std::optional<std::string> matching;
    std::vector<std::string> found;
  };
  // The blank text in the fifth case matches everything and so also shows the newest-first order,
  // 3, 2, 1.
  for (const Case& c : std::initializer_list<Case>{
           {"  WALL CLOCK  ", {"Build time"}},
           {"time 41", {"Build time"}},  // the end of `what` and the start of `found`
           {"été", {"ÉTÉ"}},
           {"ünïCODE", {"ÉTÉ"}},
           {"   ", {"ÉTÉ", "peak memory", "Build time"}},
           {"host", {}},  // `on` is not searched
       })
    EXPECT_EQ(l.whats(c.matching), c.found) << c.matching.value_or("(none)");
}

TEST(Observations, TheCommandTakesTwoHundredUnlessToldAndNeverMoreThanFiveHundred) {
  EXPECT_EQ(observations_command_most(std::nullopt), 200u);
  EXPECT_EQ(observations_command_most(1000), 500u);
  EXPECT_EQ(observations_command_most(0), 0u);
  EXPECT_EQ(observations_command_most(7), 7u);
}

}  // namespace
}  // namespace morvik::ide
