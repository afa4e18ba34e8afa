#pragma once
// Which orchestrator seats have their Talk split from the loop: the seat key of a session and the
// seats kept in `talk-split.json`. The commands that change the file come with the talk split
// itself; these readers are what the tool server needs of it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

// "main"; "project:" + the project's slug; "repo:" + the project's slug + "/" + the repository
// name; none for a session that is not an orchestrator, or a project or repository seat without a
// project. An orchestrator without a level sits at its project's seat, else at the main one. Pure.
std::optional<std::string> talk_seat_key(const Session& session);

// The `seats` member of `talk-split.json` in `data_folder`: seat key → split. Empty when the file
// is missing, unreadable, not UTF-8 or not of that form. Blocks while it reads the file.
std::map<std::string, bool> read_talk_split_seats(const std::filesystem::path& data_folder);

}  // namespace morvik::ide
