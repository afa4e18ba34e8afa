#pragma once
// The person's ideas about the program, noted while working: adding one to the waiting list of
// `ideas.json` and listing both lists. Every read-change-write holds the diagnostics state's ideas
// lock; the file is written whole through a sibling and a rename.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "ide/diagnostics/ideas.hpp"

namespace morvik::ide {

struct DiagnosticsState;
class CommandRegistry;

inline constexpr std::size_t k_waiting_ideas_limit = 50;

struct NewIdea {
  std::string kind;   // "confusing", "broken" or "idea"; anything else is an idea
  std::string about;  // "unsure", "brain" or "ide"; anything else is unsure
  std::string room;   // trimmed, first 80 characters
  std::string text;   // trimmed, first 2000 characters, not empty
};

// The `ideas_add` arguments: kind, about, room and text, all required.
const json::Record<NewIdea>& json_codec(json::Tag<NewIdea>);

// Appends the idea to the waiting list and answers both lists as written. A file that is there
// but cannot be read as ideas is set aside before the new lists are written.
std::expected<Ideas, std::string> add_idea(DiagnosticsState& state, const NewIdea& idea,
                                           const Clock& clock = real_clock());
Ideas list_ideas(DiagnosticsState& state);

// Fills ideas_add and ideas_list.
void register_ideas_commands(CommandRegistry& commands);

}  // namespace morvik::ide
