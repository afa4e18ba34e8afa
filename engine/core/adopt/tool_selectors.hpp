#pragma once
// The --exclude and --include selectors of `brain adopt`. An opt-out is remembered in the install
// stamp, so a mistyped or invented id must never become a decision: every value is read once,
// before anything is looked up or planned, as known, unknown or malformed, and any value that is
// not known refuses the whole request.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/surfaces/surface_refresh.hpp"

namespace morvik::engine {

// The sentence that teaches what a tool id is.
extern const std::string_view k_tool_id_teaching;

struct ToolIdReading {
  std::string value;
  std::string state;  // "known", "unknown" or "malformed"
  std::optional<std::string> problem, suggestion;
};

struct ToolIdList {
  std::vector<ToolIdReading> readings;
  std::vector<std::string> unique, duplicates;
};

// The flag's value split at every comma, each piece trimmed of JavaScript white space; empty
// pieces stay. No value gives an empty list.
std::vector<std::string> split_selector_list(const std::optional<std::string>& value);

// The nearest declared id by edit distance over UTF-16 code units (table order breaks ties), when
// it is at most max(1, length / 3) away.
std::optional<std::string> nearest_tool_id(std::string_view text);

ToolIdReading read_tool_id(std::string_view value);
ToolIdList read_tool_id_list(const std::vector<std::string>& values);

// Both lists read into the request the planner acts on; `apply` chooses the mode.
AdoptRequest read_adopt_request(const std::vector<std::string>& exclude, const std::vector<std::string>& include,
                                bool apply);

}  // namespace morvik::engine
