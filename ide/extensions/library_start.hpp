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

#include "common/sync/once_slot.hpp"
#include "ide/extensions/connector_catalog.hpp"

namespace morvik::ide {

class Emitter;
class EventLog;

struct LibrarySettings {
  std::string name = "morvik";
  std::string address;      // an https address whose path ends in /extensions/
  std::string library_key;  // a minisign public key (56 characters of base64)
  std::string update_key;   // the updater's key, which must never sign a library
};
// The settings this build carries.
LibrarySettings built_in_library_settings();

// The library object, held in the extensions store's library slot.
struct ExtensionLibrary {
  std::filesystem::path folder;
  LibrarySettings settings;
  std::weak_ptr<ExtensionsStore> host;
  // The ids of installed extensions; none until extensions can be installed.
  std::vector<std::string> installed() const { return {}; }
  // The ids of extensions whose updates wait.
  std::vector<std::string> waiting_updates() const { return {}; }
  // The connectors of the library's index; none until the index is read.
  std::optional<ConnectorIndex> connector_index;
};

// The extensions' state: the folders and event log the library reaches, and the library or the reason
// there is none, settled once by `start_extension_library`.
struct ExtensionsStore {
  std::filesystem::path data_folder;
  std::filesystem::path folder;  // `extensions` in the data folder
  std::shared_ptr<EventLog> events;
  std::shared_ptr<Emitter> emitter;  // none: nothing is told to the interface
  sync::OnceSlot<std::shared_ptr<ExtensionLibrary>> library;
  sync::OnceSlot<std::string> library_problem;  // why there is no library; exactly one of the two is filled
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

// The library's part of start-up: fills the store's library slot or its library-problem slot (and
// says so on standard error), adds the store-updates and extensions-changed listeners to the event
// log (they do nothing once the store is gone), and sends `store-updates` once when there is a
// library. The store's event log must be set.
void start_extension_library(const std::shared_ptr<ExtensionsStore>& store, const LibrarySettings& settings);

}  // namespace morvik::ide
