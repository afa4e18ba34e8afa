#pragma once
// The update settings' file and the update that the last check found, kept for the run so that
// installing needs no second check. Start-up registers one with nothing kept; `updates.json` is
// read only when an update command needs it.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/sync/poisonable.hpp"

namespace morvik::ide {

// An update as the updater offers it: what it is, and what downloading and checking it needs.
struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string download_address;
  std::string signature;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct UpdatesState {
  explicit UpdatesState(std::filesystem::path settings) : settings_path(std::move(settings)) {}
  const std::filesystem::path settings_path;  // `updates.json` in the data folder
  sync::Poisonable<std::optional<AvailableUpdate>> kept;
};

}  // namespace morvik::ide
