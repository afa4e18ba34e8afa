#pragma once
// Building the extension host at start-up: the extensions folder, the checks of the library's
// built-in key and address, the host (with the services it reaches the desktop program through) or
// the reason there is none, the actions of installed extensions that need no program, one loading
// thread per installed program, the two listeners that tell the interface about extension changes,
// and the recovery of folder moves an earlier run left half done. The library's index, offers and
// installs are the extension library's own operations over this host.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/runtime/runtime.hpp"
#include "common/sync/once_slot.hpp"
#include "common/sync/poisonable.hpp"
#include "extensions-host/extension_host.hpp"
#include "extensions-model/install/offer.hpp"
#include "ide/extensions/connector_catalog.hpp"
#include "ide/extensions/host_services.hpp"

namespace morvik::ide {

class Emitter;
class EventLog;

// Starts a detached thread named `name` (empty: unnamed) running the job; fails by throwing.
using ThreadStarter = std::function<void(std::string name, std::function<void()> job)>;

struct LibrarySettings {
  std::string name = "morvik";
  std::string address;      // an https address whose path ends in /extensions/
  std::string library_key;  // a minisign public key (56 characters of base64)
  std::string update_key;   // the updater's key, which must never sign a library
};
// The settings this build carries.
LibrarySettings built_in_library_settings();
// For tests only: the settings this build carries with the address and key that the JSON file
// `file` gives ({"address", "key"}), a library a test serves on this computer; none (with a line on
// standard error) when the file does not read so.
std::optional<LibrarySettings> library_settings_from_file(const std::filesystem::path& file);

// The extension host as the desktop program keeps it, in its one-time slot: the host of extension
// programs, with the library's settings and what its index offers beside it.
struct DesktopExtensionHost final : extensions::ExtensionHost {
  DesktopExtensionHost(std::filesystem::path extensions_folder, LibrarySettings settings,
                       std::shared_ptr<extensions::HostServices> services);
  LibrarySettings settings;
  // The ids of installed, switched-on extensions whose updates the stored index vouches for.
  std::vector<std::string> waiting_updates() const;
  // Connectors given in place of those of the stored index; none: the stored index's.
  std::optional<ConnectorIndex> connector_index;
};

// The extensions' state: the folders and event log the host reaches, and the host or the reason
// there is none, settled once by `build_extension_host`.
struct ExtensionsStore {
  std::filesystem::path data_folder;
  std::filesystem::path folder;  // `extensions` in the data folder
  std::shared_ptr<EventLog> events;
  std::shared_ptr<Emitter> emitter;  // none: nothing is told to the interface
  sync::OnceSlot<std::shared_ptr<DesktopExtensionHost>> extension_host;
  sync::OnceSlot<std::string> extension_host_error;  // why there is no host; exactly one of the two is filled
  // Without a host: the services the desktop program's own road reaches the program through, and
  // the lock of the installed extensions' files, held while that road writes or removes them.
  sync::OnceSlot<std::shared_ptr<DesktopHostServices>> desktop_services;
  sync::Poisonable<std::monostate> files_lock;
  // The store's offers waiting for the person's answer, by content hash; never kept on disk.
  sync::Poisonable<std::map<std::string, extensions::ExtensionOffer>> held_offers;
  // Held by every add and take-out of skills, from reading the records to writing them, so that
  // two of them never lose each other's records or exclude-file entries. Taken after an
  // extension's operation lock, never before it.
  std::mutex enrolled_lock;
};

// What the store answers while there is no extension host.
inline constexpr std::string_view k_host_not_running =
    "The extension host is not running, so the library cannot be used. The extensions already installed still work.";

// Sends `store-updates` with the ids of the installed, switched-on extensions an update waits for
// (none without a host); nothing without an emitter.
void emit_store_updates(ExtensionsStore& store);

// The first check that fails, as its sentence: the update key used as the library key (compared
// without surrounding white space), a library key that is not a minisign public key, an address
// that is not a URL. None when the library may be made.
std::optional<std::string> check_library_settings(const LibrarySettings& settings);

// Whether `key` (white space around it removed) is a minisign public key: base64 of 42 bytes
// beginning "Ed".
bool is_minisign_public_key(std::string_view key);

// Puts back folders an earlier run left as ".<name>.moving" beside a missing <name>.
void put_back_moving_folders(const std::filesystem::path& extensions_folder);

// The extension host's part of start-up: fills the store's host slot (the host reaching the desktop
// program through `reach`, whose handle on the extensions' state is this store) or its error slot
// (and says "the extension library is not available: {why}" on standard error). With a host, it
// registers the actions of installed extensions that need no program, starts a thread "extension
// {id} starting" that loads each installed, enabled program, and then sends `store-updates` once;
// without one, the installed, enabled extensions' actions are registered on the desktop program's
// side all the same. It adds the store-updates and extensions-changed listeners to the event log
// (they do nothing once the store is gone). The store's event log must be set.
// With a host, what offers left on disk that no unanswered install card (`open_offers`, their
// content hashes) holds is swept before any program loads.
// Fails only when the auto-update's thread cannot be made, with its sentence: start-up stops.
std::expected<void, std::string> build_extension_host(const std::shared_ptr<ExtensionsStore>& store,
                                                      const LibrarySettings& settings, HostServicesReach reach,
                                                      const std::vector<std::string>& open_offers = {},
                                                      const ThreadStarter& start_thread = runtime::spawn_thread);

}  // namespace morvik::ide
