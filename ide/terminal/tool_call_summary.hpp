#pragma once
// A tool call and its result as one line of a chat: the summary of a call from its tool's input,
// whether a Claude Code tool result reports a failure, and a text squeezed onto one line. Pure,
// safe from any thread.

#include <string>
#include <string_view>

#include "common/json/value.hpp"

namespace morvik::ide {

// The words of the text joined by single spaces; past 140 characters, the first 140 and "…".
std::string squeeze_to_line(std::string_view text);

// The name, " · " and the squeezed detail: the first of the input's `file_path`, `path`, `command`,
// `cmd`, `pattern`, `url`, `query`, `description` that is a text (or an array, whose texts are
// joined by spaces). The name alone without one, or when the detail is blank. `input` may be null.
std::string tool_call_summary(std::string_view name, const json::Value* input);

// True when the "tool_result" item's `is_error` is true, or its `content` (a text, or the texts of
// an array's parts joined by line feeds), trimmed at the start, begins with "Exit code " and a
// number other than 0.
bool tool_result_failed(const json::Value& item);

}  // namespace morvik::ide
