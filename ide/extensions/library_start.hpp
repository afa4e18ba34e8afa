#pragma once
// Starting the extension library at start-up: the extensions folder, the checks of the library's
// built-in key and address, the library or the reason there is none, the two listeners that tell
// the interface about extension changes, and the recovery of folder moves an earlier run left half
// done. The library itself (its index, installs and programs) comes with the extensions feature;
// until then the library answers that no extension is installed.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ide/extensions/connector_catalog.hpp"

namespace morvik::ide {

class Emitter;
class EventLog;
struct MainState;

struct LibrarySettings {
  std::string name = "morvik";
  std::string address;      // an https address whose path ends in /extensions/
  std::string library_key;  // a minisign public key (56 characters of base64)
  std::string update_key;   // the updater's key, which must never sign a library
};
// The settings this build carries.
LibrarySettings built_in_library_settings();

// The library object, held in the main state's library slot.
struct ExtensionLibrary {
  std::filesystem::path folder;
  LibrarySettings settings;
  std::weak_ptr<MainState> host;
  // The ids of installed extensions; none until extensions can be installed.
  std::vector<std::string> installed() const { return {}; }
  // The ids of extensions whose updates wait.
  std::vector<std::string> waiting_updates() const { return {}; }
  // The connectors of the library's index; none until the index is read.
  std::optional<ConnectorIndex> connector_index;
};

// The first check that fails, as its sentence: the update key used as the library key (compared
// without surrounding white space), a library key that is not a minisign public key, an address
// that is not a URL. None when the library may be made.
std::optional<std::string> check_library_settings(const LibrarySettings& settings);

// Whether `key` (white space around it removed) is a minisign public key: base64 of 42 bytes
// beginning "Ed".
bool is_minisign_public_key(std::string_view key);

// Puts back folders an earlier run left as ".<name>.moving" beside a missing <name>.
void put_back_moving_folders(const std::filesystem::path& extensions_folder);

// The library's part of start-up, with the main state already shared: fills its library slot or
// its library-problem slot (and says so on standard error), adds the store-updates and
// extensions-changed listeners to the event log, and sends `store-updates` once when there is a
// library.
void start_extension_library(const std::shared_ptr<MainState>& main, const LibrarySettings& settings);

}  // namespace morvik::ide
