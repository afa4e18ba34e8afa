#pragma once
// The script placed into every page a preview shows (never into the application's files): it lets
// the person point at an element by mouse or keyboard, outlines what an agent is about to touch or
// what the design room marked, finds elements by selector or by their words, and keeps the
// program's own shortcuts working while the page has the keyboard. It reports through the page
// binding `morvikPick` only.

#include <string_view>

namespace morvik::ide {

inline constexpr std::string_view k_pick_binding = "morvikPick";
extern const std::string_view k_pick_script;

}  // namespace morvik::ide
