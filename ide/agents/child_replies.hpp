#pragma once
// Two small helpers shared by the program's parts: the reader of a child process that answers
// JSON-RPC over its standard streams, and the look-up of a path in a list git printed with -z.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/sync/channel.hpp"
#include "platform/unique_fd.hpp"

namespace morvik::ide {

// Reads the child's output a line at a time until it ends (or fails to read), handing every line
// that is one JSON value to `take`; lines that are not JSON are passed over. A last line without
// its line feed still counts. Stops early when `take` answers false. Closes `output`.
void read_json_lines(platform::UniqueFd output, const std::function<bool(nlohmann::ordered_json)>& take);

// Reads the child's standard output a line at a time until it ends (or fails to read) and sends
// every line that is one JSON object with an `id` member, whole, on `replies`; notifications,
// other values and lines that are not JSON are passed over. Stops early when nobody receives any
// more. Closes `output` and lets go of `replies` when it stops, so the caller's receive ends. Runs
// on a thread of its own.
void read_child_json_lines(platform::UniqueFd output, sync::Sender<nlohmann::ordered_json> replies);

// True when `list`, entries separated by NUL characters, holds `entry` byte for byte. Empty
// entries never match, nor does an empty `entry`.
bool has_nul_entry(std::string list, std::string_view entry);

}  // namespace morvik::ide
