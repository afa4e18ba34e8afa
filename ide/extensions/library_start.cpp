/*
 * Brings the extensions up at start: repairs their folder, checks the library settings, then
 * builds either a full extension host or just the services that let program-free actions work.
 * build_extension_host drives it and puts the outcome on the shared ExtensionsStore, as a host or
 * as an error with the services. Folder repairs come before the host is made, and waiting changes
 * before any program thread starts. Later events reach the user interface through subscriptions
 * that hold the store and emitter weakly.
 */
#include "ide/extensions/library_start.hpp"

#include <cstdio>
#include <system_error>

#include "common/crypto/base64.hpp"
#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/net/url.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "extensions-host/extension_actions.hpp"
#include "extensions-host/extension_change.hpp"
#include "extensions-host/library_fetch.hpp"
#include "extensions-host/library_offers.hpp"
#include "extensions-host/loading.hpp"
#include "extensions-host/pending_changes.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/validation/host_profile.hpp"
#include "ide/events/event_log.hpp"
#include "ide/extensions/auto_update.hpp"
#include "ide/extensions/hostless_extensions.hpp"
#include "ide/extensions/installed_extensions.hpp"
#include "ide/extensions/pack_offer.hpp"
#include "ide/extensions/skills_add.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

// The updater's key (the key line of the configuration's minisign public-key file).
#ifndef MORVIK_UPDATE_KEY
#define MORVIK_UPDATE_KEY "RWTx62frosSFirmPkVPAmTlxuX+znwuM1A8und6vnRXCZcTflyKiFFIJ"
#endif
// A build that defines MORVIK_UPDATE_KEY replaces the default above. The library key must differ
// from whichever value is used, or check_library_settings refuses the library.
constexpr std::string_view k_update_key = MORVIK_UPDATE_KEY;
constexpr std::string_view k_library_key = "RWTS0YD/em+/066G7WBN4DFlfk5lruoWTWwQJZgsOUmYX1evFxdWXPAs";
constexpr std::string_view k_library_address = "https://library.morvik.dev/extensions/";

// What start-up asks of the host once it is made: the actions that need no program, then one
// thread per installed, enabled program that loads it, which the program's end waits for like any
// other detached work (a load reaches the host's services and the program's state). A thread that
// cannot be made is skipped.
void start_extension_programs(const std::shared_ptr<DesktopExtensionHost>& host) {
  // This pass finishes for every extension before the second one starts a thread, so no program
  // begins loading while others are still being registered. Problems are reported and do not stop
  // the rest.
  for (const auto& installed :
       extensions::read_installed_extensions(host->extensions_folder(), host->profile(), host->desktop_checks())) {
    for (const auto& problem : extensions::register_extension_programs(*host, installed))
      host->services().report_failure(installed.manifest.id, problem);
  }
  for (const auto& installed :
       extensions::read_installed_extensions(host->extensions_folder(), host->profile(), host->desktop_checks())) {
    if (!installed.choices.enabled || !installed.manifest.is_program()) continue;
    const std::string& id = installed.manifest.id;
    try {
      // The thread outlives this loop step, so it takes a copy of the id and a share of the host
      // instead of references.
      runtime::spawn_thread("extension " + id + " starting", [host, id] { extensions::load_extension_job(host, id); });
    } catch (const runtime::Panic&) {
    }
  }
}

}  // namespace

// Without a host it still emits, with an empty list, so listeners are told that no updates wait.
void emit_store_updates(ExtensionsStore& store) {
  if (!store.emitter) return;
  nlohmann::ordered_json ids = nlohmann::ordered_json::array();
  if (const auto* host = store.extension_host.get())
    for (const auto& id : (*host)->waiting_updates()) ids.push_back(id);
  store.emitter->emit("store-updates", nlohmann::ordered_json{{"ids", ids}});
}

LibrarySettings built_in_library_settings() {
  // Filled by position: name, address, library key, update key. Both keys are strings, so swapping
  // them would still compile.
  return {"morvik", std::string(k_library_address), std::string(k_library_key), std::string(k_update_key)};
}

namespace {

struct LibraryFile {
  std::string address;
  std::string key;
};
const json::Record<LibraryFile>& json_codec(json::Tag<LibraryFile>) {
  static const auto codec =
      json::record<LibraryFile>("LibraryFile").field("address", &LibraryFile::address).field("key", &LibraryFile::key);
  return codec;
}

}  // namespace

std::optional<LibrarySettings> library_settings_from_file(const std::filesystem::path& file) {
  // A file that cannot be read becomes empty text, which does not parse, so a missing file and a
  // malformed one end in the same message and no settings.
  const auto read = json::read_text<LibraryFile>(morvik::fs::read_file(file, 1 << 16).value_or(""));
  if (!read) {
    std::fprintf(stderr, "automation: no library in %s\n", file.c_str());
    return std::nullopt;
  }
  // The file sets just the address and the library key. The update key stays built in, so a file
  // that names it as the library key is still refused when build_extension_host checks the
  // settings.
  LibrarySettings settings = built_in_library_settings();
  settings.address = read->address;
  settings.library_key = read->key;
  return settings;
}

bool is_minisign_public_key(std::string_view key) {
  key = text::trim_white_space(key);
  if (key.size() != 56) return false;
  // 56 characters with no padding are 42 bytes.
  const auto bytes = crypto::base64_decode(key);
  // A minisign public key is 2 bytes of algorithm, "Ed", then an 8-byte key id and a 32-byte
  // Ed25519 key: 2 + 8 + 32 = 42. Base64 turns each 3 bytes into 4 characters, so 42 bytes take
  // exactly 56 and a trailing "=" means a shorter value.
  return bytes && bytes->size() == 42 && key.back() != '=' && bytes->starts_with("Ed");
}

std::optional<std::string> check_library_settings(const LibrarySettings& settings) {
  // Compared first, so equal keys get this answer even when neither is well formed. Both are
  // trimmed, since a stray line break must not make one key look like two.
  if (text::trim_white_space(settings.update_key) == text::trim_white_space(settings.library_key))
    return "The library's key is one that must never sign a library (the update key); they must be different keys.";
  if (!is_minisign_public_key(settings.library_key)) return "The library's key is not a minisign public key.";
  // An address that parses but names no host is refused as well.
  if (const auto address = net::parse_url(settings.address); !address || address->host.empty())
    return "The library's address \"" + settings.address + "\" cannot be read.";
  return std::nullopt;
}

namespace {

// Removes what writers killed mid-write left beside the extensions' records: their temporary
// siblings whose writer is gone.
void remove_abandoned_record_writes(const std::filesystem::path& folder) {
  for (const char* name : {"auto-update.json", "auto-update-report.json"})
    (void)fs::remove_abandoned_siblings(folder / name);
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    // Names starting with a dot are not installed extensions. is_directory follows links, so links
    // are ruled out separately to keep the clean-up inside the extensions folder.
    if (name.starts_with('.') || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
    for (const char* record : {"manifest.json", "choices.json", "enrolled.json", "kept.json", ".skills-adding.json"})
      (void)fs::remove_abandoned_siblings(entry.path() / record);
  }
}

}  // namespace

// Gives folders named ".{id}.moving" their plain names back. build_extension_host runs it before
// the other repairs, so those find the extensions under their ids.
void put_back_moving_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= 7 || name.front() != '.' || !name.ends_with(".moving")) continue;
    // Drops the leading dot and the 7 characters of ".moving", 8 in all: ".morvik.notes.moving"
    // has 20 characters, and the 12 from index 1 give "morvik.notes". The result is ignored, so a
    // folder that cannot be renamed does not stop start-up.
    const std::filesystem::path original = folder / name.substr(1, name.size() - 8);
    (void)fs::rename_no_replace(entry.path(), original);
  }
}

DesktopExtensionHost::DesktopExtensionHost(std::filesystem::path extensions_folder, LibrarySettings library,
                                           std::shared_ptr<extensions::HostServices> services)
    : ExtensionHost(std::move(extensions_folder), extensions::built_in_host_profile(), std::move(services), {},
                    desktop_manifest_dialect()),
      settings(std::move(library)) {
  // Reads `settings`, not `library`, which has been moved from by now. With an empty key no trust
  // is set.
  if (!settings.library_key.empty()) library_trust = extensions::LibraryTrust{settings.name, settings.library_key};
}

std::vector<std::string> DesktopExtensionHost::waiting_updates() const {
  return extensions::available_store_updates(*this);
}

std::expected<void, std::string> build_extension_host(const std::shared_ptr<ExtensionsStore>& store,
                                                      const LibrarySettings& settings, HostServicesReach reach,
                                                      const std::vector<std::string>& open_offers,
                                                      const ThreadStarter& start_thread) {
  const std::filesystem::path& folder = store->folder;
  std::optional<std::string> problem;
  // If the folder cannot be made, the repairs and the settings check are skipped and this becomes
  // the reason why there is no host.
  if (const std::error_code ec = fs::make_folders(folder)) {
    problem = "The extensions folder could not be made: " + text::os_error_text(ec);
  } else {
    // Before any program loads, whatever the library's state: a change an earlier run left half
    // done is finished or dropped, so every extension is wholly one version.
    put_back_moving_folders(folder);
    remove_abandoned_record_writes(folder);
    (void)extensions::finish_interrupted_changes(folder);
    (void)extensions::remove_abandoned_library_writes(folder);
    finish_adding_skills(*store);
    problem = check_library_settings(settings);
  }
  std::shared_ptr<DesktopExtensionHost> host;
  // Must be set before `reach` is moved into the services on the next line.
  reach.extensions = store;
  auto services = std::make_shared<DesktopHostServices>(std::move(reach));
  if (problem) {
    store->extension_host_error.set(*problem);
    // This is where the hostless changes find the services; with a host, they are handed to the
    // host instead.
    store->desktop_services.set(services);
    std::fprintf(stderr, "the extension library is not available: %s\n", problem->c_str());
  } else {
    // The host needs the services to be built and the services need the host, so they are joined
    // in a second step, before the store makes the host visible to others.
    host = std::make_shared<DesktopExtensionHost>(folder, settings, services);
    services->attach(host);
    store->extension_host.set(host);
  }

  // Subscribed before the waiting changes are applied, so events from those are heard too. The
  // store owns the event log, so a strong capture here would keep both alive for good.
  store->events->subscribe(
      {"extension-installed", "extension-updated", "extension-enabled", "extension-disabled", "extension-removed",
       "extension-rolled-back", "extension-restarted", "library-on", "library-off"},
      [weak = std::weak_ptr<ExtensionsStore>(store)](const Event&) {
        if (auto s = weak.lock()) emit_store_updates(*s);
      });
  if (host) {
    // A change left waiting is carried out before any program loads, once its folder is free.
    (void)extensions::apply_waiting_changes_at_start(*host);
    sweep_offer_files(folder, open_offers);
    start_extension_programs(host);
    // Sent once regardless of events, so listeners get the waiting updates even when start-up
    // changed nothing.
    emit_store_updates(*store);
  } else {
    // Without a library the installed extensions still work, as far as they need no program.
    for (const auto& installed : installed_extensions(folder))
      if (installed.choices.enabled) (void)register_extension_actions(services, installed);
  }
  // Subscribed after the waiting changes are applied, so those do not emit "extensions-changed". A
  // store without an emitter gives an empty weak pointer, and the handler then does nothing.
  store->events->subscribe({"extension-installed", "extension-enabled", "extension-disabled", "extension-removed",
                            "skills-added", "skills-taken-out"},
                           [emitter = std::weak_ptr<Emitter>(store->emitter)](const Event&) {
                             if (auto e = emitter.lock()) e->emit("extensions-changed");
                           });
  // Automatic updates need a host. Without one the call still succeeds, and the reason is kept in
  // extension_host_error.
  if (host) return start_extension_auto_update(store, start_thread);
  return {};
}

}  // namespace morvik::ide
