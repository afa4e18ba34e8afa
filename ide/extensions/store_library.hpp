#pragma once
// The store's reports and its one switch: how the library stands on this computer, turning it on
// or off, the installed extensions with an update waiting, and the catalogue checked now (or shown
// from the copy kept), each as the compact JSON the interface reads.

#include <expected>
#include <functional>
#include <string>

#include "ide/extensions/library_start.hpp"

namespace morvik::ide {

// The library's state: {online, host, hasKey, checked, kept, pending}. Fails with the
// host-not-running sentence.
std::expected<std::string, std::string> store_state_json(ExtensionsStore& store);

// Stores `on` as the person's choice in `library.json`, every other member kept, records
// "library-on" or "library-off", and answers the state afterwards. Fails with the host-not-running
// sentence, "This host has no library." or the writer's sentence (nothing recorded).
std::expected<std::string, std::string> store_set_online(ExtensionsStore& store, bool on);

// {ids}: the installed, switched-on extensions the kept index offers an update of; none without a
// host.
std::string store_updates_json(ExtensionsStore& store);

// The catalogue: {verification, says, checked, cards}, the library checked now (or its kept copy),
// after which `store-updates` is sent. Without a host (or a store), an "unverified" catalogue
// saying so.
std::string store_catalogue_json(ExtensionsStore* store);

// Restarts the extension `id` (`restart_extension`), records "extension-restarted" when it could,
// sends `extensions-changed` either way, and answers the restart's report. Fails with the
// host-not-running sentence (nothing sent) or "{id} is not installed.".
std::expected<std::string, std::string> store_restart_extension(ExtensionsStore& store, std::string_view id);

// Restarts every installed extension in id order, one after another, then records an
// "extension-restarted" for each that could be restarted, sends `extensions-changed`, and answers
// {restarted, pending}: the reports, and what still waits. Fails with the host-not-running sentence.
std::expected<std::string, std::string> store_restart_extensions(ExtensionsStore& store);

// Restarts the whole desktop program through `restart` when a waiting change, looked at in order
// with its holders in order, is held by this program or a process it started: the program then
// starts again and applies the waiting changes before any extension loads. Fails with the
// host-not-running sentence, "Nothing waits on the IDE itself, so it does not need to close: restart
// the extensions instead." (nothing else happens) or why the program could not start again.
std::expected<void, std::string> store_restart_ide(ExtensionsStore& store,
                                                   const std::function<std::expected<void, std::string>()>& restart);

}  // namespace morvik::ide
