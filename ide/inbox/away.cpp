/*
 * Keeps the step-away record as JSON in the data folder and words moments as UTC times.
 * change_away is the road for changes: it holds the lock while it reads, lets the caller edit the
 * record and writes it back through write_away, which takes no lock itself. Reading has two forms,
 * a checked one that keeps the reason for a failure and read_away, which turns any failure into
 * the empty record. The codecs in between fix the key names and words used in the file.
 */
#include "ide/inbox/away.hpp"

#include <cmath>
#include <cstdio>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"

namespace morvik::ide {
namespace {

std::filesystem::path away_file(const std::filesystem::path& data_folder) { return data_folder / "away.json"; }

// The record, the empty one for a missing file; why, for a file that is there and cannot be read.
std::expected<Kept, std::string> read_away_checked(const std::filesystem::path& data_folder) {
  const auto text = fs::read_state_file(away_file(data_folder), fs::k_state_file_limit);
  if (!text) {
    // A missing file is the normal state before the first step-away, so it counts as a good empty
    // record; write_away then has no unreadable file to move aside.
    if (text.error().kind == fs::ReadError::Kind::missing) return Kept{};
    return std::unexpected(text.error().reason);
  }
  return json::read_text<Kept>(*text);
}

}  // namespace

namespace away {

const json::Words<AwayReach>& json_codec(json::Tag<AwayReach>) {
  // These words are what is stored in the file. Changing one makes records written with the old
  // word unreadable.
  static const json::Words<AwayReach> codec("AwayReach",
                                            {{"main-chat", AwayReach::main_chat}, {"needs-you", AwayReach::needs_you}});
  return codec;
}

const json::Words<GrantKind>& json_codec(json::Tag<GrantKind>) {
  static const json::Words<GrantKind> codec("GrantKind", {{"land", GrantKind::land}, {"stop", GrantKind::stop}});
  return codec;
}

const json::Record<LastWords>& json_codec(json::Tag<LastWords>) {
  static const auto codec = json::Record<LastWords>("LastWords")
                                .field("text", &LastWords::text)
                                .field("to", &LastWords::to)
                                .field("at", &LastWords::at);
  return codec;
}

const json::Record<Grant>& json_codec(json::Tag<Grant>) {
  static const auto codec = json::Record<Grant>("Grant")
                                .field("kind", &Grant::kind)
                                .field("project", &Grant::project)
                                .field("card", &Grant::card, json::defaulted | json::omit_empty)
                                .field("words", &Grant::words)
                                .field("at", &Grant::at);
  return codec;
}

const json::Record<Away>& json_codec(json::Tag<Away>) {
  // Only "at" must be present; every other key may be missing and then takes the default from the
  // struct, so a record holding just "at" reads as a person still away.
  static const auto codec = json::Record<Away>("Away")
                                .field("at", &Away::at)
                                .field("backAt", &Away::back_at, json::defaulted)
                                .field("lastWords", &Away::last_words, json::defaulted)
                                .field("popped", &Away::popped, json::defaulted)
                                .field("back", &Away::back, json::defaulted)
                                .field("grants", &Away::grants, json::defaulted)
                                .field("reach", &Away::reach, json::defaulted);
  return codec;
}

const json::Record<Unfiled>& json_codec(json::Tag<Unfiled>) {
  // The key is "default", which is a reserved word in C++, so the member is called default_answer.
  // It is left out of the file when there is none.
  static const auto codec = json::Record<Unfiled>("Unfiled")
                                .field("card", &Unfiled::card)
                                .field("who", &Unfiled::who)
                                .field("default", &Unfiled::default_answer, json::defaulted | json::omit_empty);
  return codec;
}

const json::Record<Kept>& json_codec(json::Tag<Kept>) {
  // No key is required, so an empty object reads as the empty record.
  static const auto codec = json::Record<Kept>("Kept")
                                .field("away", &Kept::away, json::defaulted)
                                .field("asked", &Kept::asked, json::defaulted)
                                .field("unfiled", &Kept::unfiled, json::defaulted | json::omit_empty);
  return codec;
}

}  // namespace away

bool is_away(const Kept& kept) { return kept.away && !kept.away->back; }

Kept read_away(const std::filesystem::path& data_folder) { return read_away_checked(data_folder).value_or(Kept{}); }

std::expected<void, std::string> write_away(const std::filesystem::path& data_folder, const Kept& kept) {
  const auto file = away_file(data_folder);
  // A file that cannot be read is moved aside before it is written over, never lost.
  if (auto aside = fs::set_aside_unread(file, read_away_checked(data_folder), "step-away"); !aside)
    return std::unexpected(std::move(aside.error()));
  auto written = fs::write_file_atomic(file, json::write_text(kept, json::Layout::pretty));
  if (!written)
    return std::unexpected("The step-away could not be kept in " + file.string() + " (" +
                           text::os_error_text(written.error().error) + ").");
  return {};
}

std::expected<away::Away, std::string> change_away(const std::filesystem::path& data_folder,
                                                   const std::function<std::optional<std::string>(Kept&)>& change) {
  // Held until the function returns, so no other change can come between the read and the write.
  auto held = step_away_lock().lock();
  if (!held) return std::unexpected(std::string(k_step_away_unavailable));
  Kept kept = read_away(data_folder);
  // A refusal returns before the write, so edits already made to this local copy never reach the
  // file.
  if (auto refused = change(kept)) return std::unexpected(std::move(*refused));
  if (auto saved = write_away(data_folder, kept); !saved) return std::unexpected(std::move(saved.error()));
  // Relies on `change` leaving a step-away in the record; dereferencing an empty optional here
  // would be undefined.
  return *kept.away;
}

sync::Poisonable<std::monostate>& step_away_lock() {
  // A static local is built on first use, once, even when several threads arrive together.
  static sync::Poisonable<std::monostate> lock;
  return lock;
}

std::string utc_clock_time(std::uint64_t moment) {
  // Whole days are dropped first. For 78,360 seconds into a day the hours are 78,360 / 3,600 = 21,
  // and the remaining 2,760 seconds are 46 minutes, giving "21:46 UTC".
  const std::uint64_t of_day = moment % 86'400;
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02u:%02u UTC", static_cast<unsigned>(of_day / 3600),
                static_cast<unsigned>(of_day % 3600 / 60));
  return clock;
}

std::string utc_time_phrase(std::uint64_t moment, std::uint64_t now) {
  constexpr std::uint64_t k_day = 86'400;
  // The values are unsigned, so a past moment would wrap to a huge distance; it is taken as 0
  // ahead and gets the clock time alone.
  const std::uint64_t ahead = moment > now ? moment - now : 0;
  const double days = static_cast<double>(ahead) / static_cast<double>(k_day);
  std::string phrase = utc_clock_time(moment);
  if (days < 0.8) return phrase;
  // Rounds to the nearest day: 69,120 seconds ahead is 0.8 day and gives "in 1 day", while 129,600
  // seconds is 1.5 days and gives "in 2 days".
  const auto n = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(days)));
  phrase += " in " + std::to_string(n) + (n == 1 ? " day" : " days");
  return phrase;
}

}  // namespace morvik::ide
