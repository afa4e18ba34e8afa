/*
 * Writes the start or the end of an absence to away.json and then tells it. Both entry points take
 * the same path: change the kept state inside change_away, leave at once if that fails, record one
 * event for each project, and call sessions_changed last. The file is written before anything is
 * told, so a refused change leaves no event and no notice. Summary and payload are made from the
 * step-away as written, not from the arguments, because a second step-away keeps most of the first
 * record.
 */
#include "ide/continuity/step_away.hpp"

#include <array>
#include <optional>
#include <utility>

#include "common/json/read.hpp"
#include "ide/events/event_log.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_tables.hpp"

namespace morvik::ide {
namespace {

struct Bucket {
  std::string_view word;
  std::optional<std::uint64_t> seconds;
};
// Seconds added to the present time for each answer: a-few-hours counts as 3 hours (10'800) and
// a-few-days as 3 days (259'200). No value means that no return time is kept, which is not the
// same as zero, a return right now.
constexpr std::array<Bucket, 6> k_buckets{{{"about-8-hours", 28'800},
                                           {"a-few-hours", 10'800},
                                           {"about-a-day", 86'400},
                                           {"a-few-days", 259'200},
                                           {"about-a-week", 604'800},
                                           {"not-sure", std::nullopt}}};

// The newest saying of the person to the main or a project orchestrator, running or not.
std::optional<away::LastWords> last_words(const StepAwayStores& stores) {
  if (!stores.sessions || !stores.tables) return std::nullopt;
  std::optional<away::LastWords> newest;
  for (const Session& s : sessions_snapshot(*stores.sessions)) {
    // Repository orchestrators and orchestrators without a level are passed over, however new the
    // words said to them are.
    if (s.role != SessionRole::orchestrator || !s.level || *s.level == OrchestratorLevel::repository) continue;
    const auto said = person_said(stores.tables->person_said, s.id);
    if (said.empty()) continue;
    // On equal times the later session in the snapshot wins. With words at 100 to one orchestrator
    // and at 200 to another, the second is kept in whichever order the sessions come.
    if (!newest || said.back().at >= newest->at) newest = away::LastWords{said.back().words, s.label, said.back().at};
  }
  return newest;
}

std::string_view reach_sentence(away::AwayReach reach) {
  return reach == away::AwayReach::main_chat
             ? "What you ask them is filed in the main chat they read, with your default, and waits in Needs you too; "
               "carry on with your default meanwhile."
             : "What you ask them waits in Needs you until they're back; carry on with your default meanwhile.";
}

// One event of `kind` for every project, archived ones too, told as the person's own doing.
void tell_every_project(const StepAwayStores& stores, std::string_view kind, const std::string& summary,
                        const std::optional<std::string>& payload, const Clock& clock) {
  if (!stores.projects || !stores.events) return;
  auto projects = stores.projects->projects_snapshot();
  // A snapshot that fails ends this quietly; the change to away.json is already written and stands
  // without its events.
  if (!projects) return;
  for (const Project& project : *projects) {
    Event event =
        event_with_by(event_with_project(new_event(std::string(kind), summary, clock), project.name), stores.by);
    event.payload = payload;
    record_event(*stores.events, event);
  }
}

}  // namespace

std::expected<away::Away, std::string> step_away(const StepAwayStores& stores, std::string_view back_in,
                                                 const Clock& clock) {
  const auto bucket = std::ranges::find(k_buckets, back_in, &Bucket::word);
  if (bucket == k_buckets.end())
    return std::unexpected("There is no answer called " + std::string(back_in) + " to when you'll be back.");
  // Read once, so that `at` and `back_at` rest on the same moment: 1'000'000 with about-8-hours
  // gives 1'028'800.
  const std::uint64_t now = now_secs(clock);
  const std::optional<std::uint64_t> back_at =
      bucket->seconds ? std::optional<std::uint64_t>(now + *bucket->seconds) : std::nullopt;
  const auto said = last_words(stores);
  auto written = change_away(stores.data_folder, [&](Kept& kept) -> std::optional<std::string> {
    if (is_away(kept)) {
      // Answering not-sure while away also clears a return time given earlier.
      kept.away->back_at = back_at;
    } else {
      kept.away = away::Away{.at = now, .back_at = back_at, .last_words = said};
      // Questions left from an earlier absence must not be carried into this one.
      kept.unfiled.clear();
    }
    kept.asked.reset();
    return std::nullopt;
  });
  if (!written) return written;

  const away::Away& away = *written;
  std::string summary = "The person stepped away at " + utc_clock_time(away.at);
  summary += away.back_at ? " and said they'll be back about " + utc_time_phrase(*away.back_at, now)
                          : ", not sure when they'll be back";
  summary += ". Nobody is held. ";
  summary += reach_sentence(away.reach);
  json::Writer payload(json::Layout::compact);
  payload.begin_object();
  payload.key("backAt");
  away.back_at ? payload.number(*away.back_at) : payload.null();
  payload.key("lastWords");
  // Empty words are told as null, the same as no words at all.
  away.last_words && !away.last_words->text.empty() ? payload.string(away.last_words->text) : payload.null();
  payload.end_object();
  tell_every_project(stores, "stepped-away", summary, payload.take(), clock);
  if (stores.sessions_changed) stores.sessions_changed();
  return written;
}

std::expected<away::Away, std::string> come_back(const StepAwayStores& stores, const Clock& clock) {
  const std::uint64_t now = now_secs(clock);
  auto written = change_away(stores.data_folder, [&](Kept& kept) -> std::optional<std::string> {
    // Returning a sentence refuses the change and reaches the caller as the error; nullopt lets
    // the change be written.
    if (!is_away(kept)) return std::string("You haven't stepped away, so there is nothing to come back from.");
    // The record stays in the file with its end marked, so its grants can still be read until the
    // next step-away replaces it.
    kept.away->back = now;
    kept.unfiled.clear();
    return std::nullopt;
  });
  if (!written) return written;
  tell_every_project(
      stores, "back-from-away",
      "The person is back (stepped away from " + utc_clock_time(written->at) + " to " + utc_clock_time(now) + ").",
      std::nullopt, clock);
  if (stores.sessions_changed) stores.sessions_changed();
  return written;
}

}  // namespace morvik::ide
