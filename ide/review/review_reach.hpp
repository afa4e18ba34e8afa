#pragma once
// What the review commands reach besides the session list, the project list and the turn marks
// (which they take from the registry): the file that keeps the checkpoints, and the road to a
// session's current transcript. Start-up registers one; tests make their own.

#include <filesystem>
#include <functional>
#include <optional>

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

struct ReviewReach {
  std::filesystem::path checkpoints_file;  // `checkpoints.json`
  // The session's current conversation file, as its agent homes and remembered conversation find
  // it; none when there is none or while this is unset.
  std::function<std::optional<std::filesystem::path>(const Session&)> current_transcript;
};

}  // namespace morvik::ide
