#pragma once
// Reading what a child writes to a pipe a line at a time, as it comes.

#include <functional>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace morvik::platform {

// Reads `input` until it ends or fails to read, handing `take` each line with its line feed; a last
// line without one is handed on all the same. Stops early when `take` answers false. Blocks the
// calling thread; closes `input` when it returns.
void read_lines(UniqueFd input, const std::function<bool(std::string_view line)>& take);

}  // namespace morvik::platform
