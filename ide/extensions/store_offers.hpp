#pragma once
// The store's offers: an offer the library prepared is held in memory, by its content hash, until
// the person approves or declines it; each held offer is answered at most once, and none outlives
// the program. Approving installs exactly what was shown; declining deletes the bundle kept waiting
// for it.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "extensions-host/library_fetch.hpp"
#include "extensions-model/install/offer.hpp"
#include "ide/extensions/library_start.hpp"

namespace morvik::ide {

// The library's setting as the library operations take it.
extensions::LibraryConfig library_config(const DesktopExtensionHost& host);

// The offer's JSON form, written compact: `manifest`, `contentHash`, `permissions`, `replaces`,
// `changed`, `fromLibrary` ({publisherKey, size, withdrawn}) and `signals`, none ever omitted.
std::string store_offer_json(const extensions::ExtensionOffer& offer);

// Asks the library for the offer of `id` (at `version`, or the version it picks) and holds it.
// Fails with "The extension host is not running, so the library cannot be used. The extensions
// already installed still work." (the library not asked), the library's refusal as "{message}
// ({code})", or "The store is unavailable.".
std::expected<extensions::ExtensionOffer, std::string> make_store_offer(ExtensionsStore& store, std::string_view id,
                                                                        const std::optional<std::string>& version);

// Takes the held offer `content_hash` out and installs it: the install's sentence, or "That offer
// is no longer held (it was answered already, or the IDE restarted). Choose it in the store
// again.", the host sentence above, "The store is unavailable." or the install's refusal. Sends
// `extensions-changed` after every answer.
std::expected<std::string, std::string> approve_store_offer(ExtensionsStore& store, std::string_view content_hash);

// Takes the held offer `content_hash` out and deletes its waiting bundle; an offer not held is no
// failure. Fails with "The store is unavailable." or the host sentence above.
std::expected<void, std::string> decline_store_offer(ExtensionsStore& store, std::string_view content_hash);

// Goes back to the version kept before the installed one of `id` (`roll_back_extension`); the
// host sentence above without a host. Sends `extensions-changed` after every other answer.
std::expected<std::string, std::string> roll_back_store_extension(ExtensionsStore& store, std::string_view id);

// The installer of offers the person approved in the inbox, over the extensions' state while it
// lives: a pack exactly as it was shown, a library offer from its waiting bundle; "Extensions
// aren't running: …" without the host.
std::function<std::expected<std::string, std::string>(const extensions::ExtensionOffer&)> approved_offer_installer(
    std::weak_ptr<ExtensionsStore> store);

}  // namespace morvik::ide
