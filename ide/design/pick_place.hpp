#pragma once
// Where a picked element is written in the code, and sending a pick to an agent. The place comes
// from the page's own hint when it names a file of the pick's folder, else from searching the
// folder with git for the element's words and ranking the lines found. The message sent describes
// the element in plain lines, with everything the page gave stripped of control bytes and escape
// sequences, since it is typed into an agent's terminal.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/fwd.hpp"
#include "ide/preview/preview_registry.hpp"

namespace morvik::ide {

struct SessionsContext;

struct CodePlace {
  std::string file;                   // forward slashes, relative to the pick's folder
  std::optional<std::uint32_t> line;  // 1-based
  std::string how;
};
const json::Record<CodePlace>& json_codec(json::Tag<CodePlace>);

// A copy of the pick `id`, or none.
std::optional<PreviewPick> find_pick(PreviewRegistry& registry, const std::string& id);

// The pick's place in its folder `dir`, or none. A hint whose path leads outside the folder is not
// followed; the words are searched instead.
std::optional<CodePlace> locate_pick(const std::string& dir, const PreviewPick& pick);

// One line of git grep's output: path, line number and the rest, or none.
struct GrepMatch {
  std::string path;
  std::uint32_t line = 0;
  std::string rest;
};
std::optional<GrepMatch> parse_grep_line(std::string_view line);

// Lower is better: 0 for a code or markup file (10 otherwise), 2 less when the rest holds the
// element's id in quotes, 1 less when it holds "<" and the tag.
int score_grep_line(const GrepMatch& match, const std::optional<std::string>& id, const PreviewPick& pick);

// The text with escape sequences and control bytes taken out (line breaks kept, a tab a space).
std::string terminal_safe(std::string_view text);

// The plain message a pick and the person's request become.
std::string pick_message(const PreviewPick& pick, std::string_view request, const std::optional<CodePlace>& place);

// Types the pick's message into the session `to` as the person's. "That pointing is gone; point
// again.", "Say what should change." or the delivery's sentence.
std::expected<void, std::string> send_pick(PreviewRegistry& registry, SessionsContext& sessions,
                                           const std::string& pick, const std::string& to, std::string_view request);

}  // namespace morvik::ide
