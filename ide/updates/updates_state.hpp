#pragma once
// The update settings' file and the update that the last check found, kept for the run so that
// installing needs no second check. Start-up registers one with nothing kept; `updates.json` is
// read only when an update command needs it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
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
  std::string signature;   // the text of the package's `.minisig`
  std::uint64_t size = 0;  // the package's length in bytes
  std::vector<std::pair<std::string, std::string>> headers;
};

// Where updates come from and go: the check address and the update key the build names, the
// authorities to trust, the time limit, the folder of the program's own files and how the program
// starts again once they are replaced.
struct UpdaterSettings {
  std::string check_address;
  std::string update_key;
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds timeout = std::chrono::seconds(20);
  std::filesystem::path program_folder;
  std::function<std::expected<void, std::string>(const std::filesystem::path& program_folder)> restart;
};
// The build's settings, for the running program's folder, restarting by starting it anew.
UpdaterSettings built_updater_settings();

struct UpdatesState {
  explicit UpdatesState(std::filesystem::path settings) : settings_path(std::move(settings)) {}
  const std::filesystem::path settings_path;  // `updates.json` in the data folder
  sync::Poisonable<std::optional<AvailableUpdate>> kept;
  UpdaterSettings updater = built_updater_settings();
};

}  // namespace morvik::ide
