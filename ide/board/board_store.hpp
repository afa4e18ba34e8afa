#pragma once
// The work board as start-up loads it: the items of `board.jsonl` in file order (each kept as the
// JSON object it is until the board's own records read it), the problem met while loading, and the
// slot for the notifier that sends `board-changed`. The board's commands and writer come with the
// board; until then the file is only read.

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/sync/poisonable.hpp"

namespace morvik::ide {

struct BoardStore {
  std::filesystem::path file;
  std::optional<std::string> problem;
  sync::Poisonable<std::vector<nlohmann::ordered_json>> items;
  sync::Poisonable<std::function<void()>> notifier;
};

// Loads `board.jsonl`. A missing or unreadable file gives an empty board without a problem. A line
// that is not one JSON object is passed over and the problem becomes "line {n} of {path} could not
// be read ({reason})" for the last such line. The file is never changed here.
std::shared_ptr<BoardStore> load_board(const std::filesystem::path& file);

}  // namespace morvik::ide
