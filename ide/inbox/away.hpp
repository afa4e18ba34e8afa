#pragma once
// The person's step-away, kept whole in `away.json` in the data folder: when they left and said
// they would be back, their last words, how questions reach them, the leave they gave agents, and
// the questions still to be filed into the chat they read. Every change of the file is a read,
// change and write made under the one away lock.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/sync/poisonable.hpp"

// The records are in a namespace of their own: other features have records called `Kept` and
// `Grant` too.
namespace morvik::ide::away {

// How questions reach the person while away: filed in the main chat they read (and waiting in
// Needs you), or waiting in Needs you only.
enum class AwayReach : std::uint8_t { main_chat, needs_you };
const json::Words<AwayReach>& json_codec(json::Tag<AwayReach>);

enum class GrantKind : std::uint8_t { land, stop };
const json::Words<GrantKind>& json_codec(json::Tag<GrantKind>);

struct LastWords {
  std::string text;
  std::string to;  // the session it was said to
  std::uint64_t at = 0;
  bool operator==(const LastWords&) const = default;
};
const json::Record<LastWords>& json_codec(json::Tag<LastWords>);

// Leave the person gave agents for the time away, limited to one card or for the whole project.
struct Grant {
  GrantKind kind = GrantKind::land;
  std::string project;
  std::optional<std::string> card;
  std::string words;
  std::uint64_t at = 0;
  bool operator==(const Grant&) const = default;
};
const json::Record<Grant>& json_codec(json::Tag<Grant>);

// One step-away. All times are whole seconds since 1970 (UTC).
struct Away {
  std::uint64_t at = 0;
  std::optional<std::uint64_t> back_at;  // when they said they would be back
  std::optional<LastWords> last_words;
  bool popped = false;                // the morning brief has shown itself
  std::optional<std::uint64_t> back;  // when they came back; none while away
  std::vector<Grant> grants;
  AwayReach reach = AwayReach::main_chat;
  bool operator==(const Away&) const = default;
};
const json::Record<Away>& json_codec(json::Tag<Away>);

// A question raised while the person was away that still has to be filed into the chat they read.
struct Unfiled {
  std::string card;
  std::string who;  // who asked
  std::optional<std::string> default_answer;
  bool operator==(const Unfiled&) const = default;
};
const json::Record<Unfiled>& json_codec(json::Tag<Unfiled>);

// The whole of `away.json`.
struct Kept {
  std::optional<Away> away;            // none: the person never stepped away
  std::optional<std::uint64_t> asked;  // when an agent last asked for the Before you go sheet
  std::vector<Unfiled> unfiled;        // each card at most once
  bool operator==(const Kept&) const = default;
};
const json::Record<Kept>& json_codec(json::Tag<Kept>);

}  // namespace morvik::ide::away

namespace morvik::ide {

using away::Kept;

// Whether the record says the person is away now: a step-away they have not come back from.
bool is_away(const Kept& kept);

// The record in the data folder's `away.json`. Never fails: a missing, unreadable or invalid file
// (a key twice, a value of the wrong type, a missing required key, text after the record) reads as
// the empty record. Takes no lock.
Kept read_away(const std::filesystem::path& data_folder);

// Writes the whole record as pretty JSON through a temporary sibling, so readers that take no lock
// never meet a half-written file. Fails with "The step-away could not be kept in {path} ({error}).".
// A file that cannot be read is set aside first (said on standard error), or, when it cannot be
// moved, the write is refused with the sentence that says so. Callers that change the record hold the away lock from
// their read to this write.
std::expected<void, std::string> write_away(const std::filesystem::path& data_folder, const Kept& kept);

// The one road of every change of the record: takes the away lock, reads the record, lets `change`
// change it or refuse with a sentence, and writes it. `change` leaves a step-away in the record;
// the answer is that step-away as written. Fails with `k_step_away_unavailable`, the refusal or
// the writer's sentence.
std::expected<away::Away, std::string> change_away(const std::filesystem::path& data_folder,
                                                   const std::function<std::optional<std::string>(Kept&)>& change);

// The one away lock of the process. A holder that left by an exception poisons it; every change of
// the record then answers `k_step_away_unavailable` and changes nothing.
sync::Poisonable<std::monostate>& step_away_lock();
inline constexpr std::string_view k_step_away_unavailable = "the step-away is unavailable";

// A moment told as a UTC clock time of day, "{hh}:{mm} UTC" ("21:46 UTC"), never with a date.
std::string utc_clock_time(std::uint64_t moment);

// A moment told as a UTC clock time ("21:46 UTC"), with " in {n} day(s)" (rounded, at least 1) when
// it lies 0.8 day or more after `now`.
std::string utc_time_phrase(std::uint64_t moment, std::uint64_t now);

}  // namespace morvik::ide
