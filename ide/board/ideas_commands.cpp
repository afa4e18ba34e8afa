/*
 * Adds an idea to the store and lists what it holds, for the interface's two commands. Adding
 * cleans the request first, then takes the ideas lock and holds it while the file is read,
 * extended and written, so two adds cannot overwrite each other's idea. A file that cannot be read
 * is set aside before a new one is written. Both commands answer the whole store, so the caller
 * need not ask again after an add.
 */
#include "ide/board/ideas_commands.hpp"

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/command/registry.hpp"
#include "ide/diagnostics/diagnostics_state.hpp"

namespace morvik::ide {
namespace {

// The text trimmed and cut to its first `limit` characters (not bytes).
std::string trimmed_to(std::string_view text, std::size_t limit) {
  const std::string_view trimmed = text::trim_white_space(text);
  std::size_t characters = 0;
  // With a limit of 2, "aéb" is cut at byte 3: `a` is byte 0, `é` is bytes 1 and 2, and `b` would
  // start a third character.
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    // A character starts at every byte that is not a continuation byte.
    if (!text::is_utf8_continuation(trimmed[i]) && characters++ == limit) return std::string(trimmed.substr(0, i));
  }
  return std::string(trimmed);
}

// Matches exactly, letter case included. An unknown word becomes `otherwise` instead of failing
// the request.
std::string one_of(std::string_view word, std::initializer_list<std::string_view> words, std::string_view otherwise) {
  for (std::string_view w : words) {
    if (word == w) return std::string(w);
  }
  return std::string(otherwise);
}

auto take_lock(DiagnosticsState& state) {
  // A lock a failed holder left broken guards nothing in memory: it is used like a sound one.
  return state.ideas_lock.lock_anyway();
}

}  // namespace

std::expected<Ideas, std::string> add_idea(DiagnosticsState& state, const NewIdea& request, const Clock& clock) {
  const std::string text = trimmed_to(request.text, 2000);
  // White space alone counts as empty, and is refused before the lock is taken or the file
  // touched.
  if (text.empty()) return std::unexpected(std::string("Write the idea first."));
  const std::string kind = one_of(request.kind, {"confusing", "broken", "idea"}, "idea");
  const std::string about = one_of(request.about, {"unsure", "brain", "ide"}, "unsure");
  const std::string room = trimmed_to(request.room, 80);

  auto lock = take_lock(state);
  Ideas ideas;
  // A malformed file is moved away and the store starts again from empty lists. If it cannot be
  // moved, nothing is written, since the write would destroy it.
  if (auto read = fs::read_state_file(state.ideas_path, fs::k_state_file_limit)) {
    if (auto parsed = json::read_text<Ideas>(*read)) {
      ideas = std::move(*parsed);
    } else if (auto aside = fs::set_aside(state.ideas_path); !aside) {
      return std::unexpected("The idea could not be kept: " + text::os_error_text(aside.error()));
    }
  } else if (read.error().kind != fs::ReadError::Kind::missing) {
    // A missing file is the ordinary first use and needs no setting aside; any other read failure
    // does.
    if (auto aside = fs::set_aside(state.ideas_path); !aside)
      return std::unexpected("The idea could not be kept: " + text::os_error_text(aside.error()));
  }
  // Only waiting ideas count towards the limit, not those already sent.
  if (ideas.waiting.size() >= k_waiting_ideas_limit) {
    return std::unexpected(std::to_string(k_waiting_ideas_limit) +
                           " ideas are already waiting. Send them, and there is room again.");
  }
  const auto since = clock.wall_now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives 0 instead of wrapping round to a huge unsigned number.
  const std::uint64_t at = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  // Tells apart waiting ideas of the same millisecond: two added at 5000 get the ids "5000-0" and
  // "5000-1".
  std::size_t same = 0;
  for (const Idea& idea : ideas.waiting) same += idea.at == at ? 1 : 0;
  ideas.waiting.push_back(
      Idea{std::to_string(at) + "-" + std::to_string(same), at, kind, about, room, text, std::nullopt});
  if (auto written = fs::write_file_atomic(state.ideas_path, serialize_ideas(ideas)); !written) {
    return std::unexpected("The idea could not be kept: " + text::os_error_text(written.error().error));
  }
  return ideas;
}

const json::Record<NewIdea>& json_codec(json::Tag<NewIdea>) {
  static const auto codec = json::Record<NewIdea>("IdeasAddArgs")
                                .field("kind", &NewIdea::kind)
                                .field("about", &NewIdea::about)
                                .field("room", &NewIdea::room)
                                .field("text", &NewIdea::text);
  return codec;
}

// Waits for an add under way, so the list is read before or after it, not in between.
Ideas list_ideas(DiagnosticsState& state) {
  auto lock = take_lock(state);
  return read_ideas(state.ideas_path);
}

namespace {

std::expected<Ideas, std::string> ideas_add_command(const NewIdea& a, CommandContext& ctx) {
  auto state = ctx.state<DiagnosticsState>();
  if (!state) return std::unexpected(std::string(k_not_built_yet));
  return add_idea(*state, a);
}

std::expected<Ideas, std::string> ideas_list_command(CommandContext& ctx) {
  auto state = ctx.state<DiagnosticsState>();
  if (!state) return std::unexpected(std::string(k_not_built_yet));
  return list_ideas(*state);
}

}  // namespace

void register_ideas_commands(CommandRegistry& commands) {
  commands.add("ideas_add", ideas_add_command, {.work = Work::blocking, .stopped = "keeping the idea"});
  commands.add("ideas_list", ideas_list_command, {.work = Work::blocking, .stopped = "reading the ideas"});
}

}  // namespace morvik::ide
