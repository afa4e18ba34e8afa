/*
 * Carries a library extension from an offer, through the person's answer, to an installed or
 * rolled back version. Making an offer puts it in the store's locked table, and approving and
 * declining both take it out through one helper, so whichever comes first leaves nothing for the
 * other. Installs and rollbacks run under the host's operation lock for the extension's id. Offers
 * approved in the inbox take another path, which compares the kept pack with the card instead of
 * using the table.
 */
#include "ide/extensions/store_offers.hpp"

#include <set>
#include <system_error>

#include "common/fs/own_folder.hpp"
#include "common/json/read.hpp"
#include "extensions-host/extension_install.hpp"
#include "extensions-host/library_install.hpp"
#include "extensions-host/wasm/component_inspect.hpp"
#include "extensions-model/install/offer.hpp"
#include "extensions-model/library/library_error.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_no_host = k_host_not_running;

// The permissions an offer asks for, whatever their order and however often each is named.
std::set<std::string> permission_names(const std::vector<extensions::PermissionAsk>& asks) {
  std::set<std::string> names;
  // Inserting a name already present changes nothing, so asks for a, b, a and asks for b, a both
  // give {a, b} and compare equal.
  for (const auto& ask : asks) names.insert(ask.permission);
  return names;
}
constexpr std::string_view k_store_unavailable = "The store is unavailable.";
constexpr std::string_view k_not_held =
    "That offer is no longer held (it was answered already, or the IDE restarted). Choose it in the store again.";

struct FromLibrary {
  std::string publisher_key;
  std::uint64_t size = 0;
  std::optional<std::string> withdrawn;
};

const json::Record<FromLibrary>& json_codec(json::Tag<FromLibrary>) {
  static const auto codec = json::record<FromLibrary>("FromLibrary")
                                .field("publisherKey", &FromLibrary::publisher_key)
                                .field("size", &FromLibrary::size)
                                .field("withdrawn", &FromLibrary::withdrawn, json::optional);
  return codec;
}

// The offer as the interface is shown it.
struct OfferView {
  extensions::Manifest manifest;
  std::string content_hash;
  std::vector<extensions::Asked> permissions;
  std::optional<std::string> replaces;
  std::vector<std::string> changed;
  std::optional<FromLibrary> from_library;
  std::vector<extensions::ChangeSignal> signals;
};

const json::Record<OfferView>& json_codec(json::Tag<OfferView>) {
  static const auto codec = json::record<OfferView>("ExtensionOffer")
                                .field("manifest", &OfferView::manifest)
                                .field("contentHash", &OfferView::content_hash)
                                .field("permissions", &OfferView::permissions)
                                .field("replaces", &OfferView::replaces, json::optional)
                                .field("changed", &OfferView::changed)
                                .field("fromLibrary", &OfferView::from_library, json::optional)
                                .field("signals", &OfferView::signals);
  return codec;
}

// The held offer `content_hash`, taken out of the table: none when it is not held.
std::expected<std::optional<extensions::ExtensionOffer>, std::string> take_held(ExtensionsStore& store,
                                                                                std::string_view content_hash) {
  // The lock spans the find and the erase, so of two answers given at once only one gets the
  // offer. It is let go on return, before any install starts.
  auto held = store.held_offers.lock();
  if (!held) return std::unexpected(std::string(k_store_unavailable));
  const auto it = (*held)->find(std::string(content_hash));
  // Not held is a success carrying no offer, so that approve can refuse it while decline lets it
  // pass.
  if (it == (*held)->end()) return std::optional<extensions::ExtensionOffer>();
  // Moved out before the erase, which destroys the table's element.
  auto offer = std::move(it->second);
  (*held)->erase(it);
  return std::optional(std::move(offer));
}

// The offer leaves the table before the host is looked for, so an approval that fails there or in
// the install still uses it up, and the next one gets k_not_held.
std::expected<std::string, std::string> approve(ExtensionsStore& store, std::string_view content_hash) {
  auto taken = take_held(store, content_hash);
  if (!taken) return std::unexpected(taken.error());
  if (!*taken) return std::unexpected(std::string(k_not_held));
  const auto host = running_extension_host(&store).value_or(nullptr);
  if (!host) return std::unexpected(std::string(k_no_host));
  // Declared before the guard, so it is destroyed only after the guard has unlocked it. Other work
  // on the same id waits here.
  const auto operation = host->operation_lock((*taken)->manifest.id);
  std::lock_guard one_at_a_time(*operation);
  return extensions::install_from_library(host, **taken, false);
}

}  // namespace

extensions::LibraryConfig library_config(const DesktopExtensionHost& host) {
  return {host.settings.name, host.settings.address, host.settings.library_key, true};
}

std::string store_offer_json(const extensions::ExtensionOffer& offer) {
  // Filled by position, so this list must keep OfferView's field order. The two empty braces are
  // `permissions`, filled by the loop, and `from_library`, which stays none without a library
  // part.
  OfferView view{offer.manifest,          offer.content_hash, {}, offer.installed_version, offer.changes_in_words, {},
                 offer.permission_changes};
  for (const auto& ask : offer.asks) view.permissions.push_back({ask.permission, ask.scope, ask.why});
  if (offer.library_part)
    view.from_library = FromLibrary{offer.library_part->publisher_key, offer.library_part->size, {}};
  return json::write_text(view);
}

std::expected<extensions::ExtensionOffer, std::string> make_store_offer(ExtensionsStore& store, std::string_view id,
                                                                        const std::optional<std::string>& version) {
  const auto host = running_extension_host(&store).value_or(nullptr);
  if (!host) return std::unexpected(std::string(k_no_host));
  // The fetch runs before the table is locked, so a slow library does not hold up answers to other
  // offers. A component the inspection refuses ends here and is not held.
  auto offer = extensions::fetch_and_install_from_library(*host, library_config(*host), id, version,
                                                          wasm::component::inspect_component);
  if (!offer) return std::unexpected(extensions::install_error_text(offer.error()));
  // The table gets a copy, since the caller is handed the offer too. The same bundle asked for
  // again overwrites its entry instead of adding a second.
  auto held = store.held_offers.lock();
  if (!held) return std::unexpected(std::string(k_store_unavailable));
  (**held)[offer->content_hash] = *offer;
  return std::move(*offer);
}

std::expected<std::string, std::string> approve_store_offer(ExtensionsStore& store, std::string_view content_hash) {
  auto answer = approve(store, content_hash);
  // Sent for refusals too, after approve has released the operation lock. A store may have no
  // emitter.
  if (store.emitter) store.emitter->emit("extensions-changed");
  return answer;
}

std::expected<void, std::string> decline_store_offer(ExtensionsStore& store, std::string_view content_hash) {
  auto taken = take_held(store, content_hash);
  if (!taken) return std::unexpected(taken.error());
  // Returns before the host check, so declining an offer already answered succeeds even with no
  // host running.
  if (!*taken) return {};
  if (!running_extension_host(&store).value_or(nullptr)) return std::unexpected(std::string(k_no_host));
  // The result of the removal is dropped: the offer has already left the table, so a bundle that
  // cannot be deleted does not make the decline fail.
  if (const auto waiting = extensions::waiting_bundle_path(store.folder, content_hash)) {
    (void)fs::remove_entry(*waiting);
  }
  return {};
}

std::expected<std::string, std::string> roll_back_store_extension(ExtensionsStore& store, std::string_view id) {
  const auto host = running_extension_host(&store).value_or(nullptr);
  if (!host) return std::unexpected(std::string(k_no_host));
  // Lives outside the block so that the block can free the operation lock before the event is
  // sent. A listener that changes this extension would otherwise wait on a lock its own thread
  // holds.
  std::expected<std::string, std::string> answer;
  {
    const auto operation = host->operation_lock(id);
    std::lock_guard one_at_a_time(*operation);
    answer = extensions::roll_back_extension(host, id);
  }
  if (store.emitter) store.emitter->emit("extensions-changed");
  return answer;
}

std::function<std::expected<std::string, std::string>(const extensions::ExtensionOffer&)> approved_offer_installer(
    std::weak_ptr<ExtensionsStore> store) {
  return
      [store = std::move(store)](const extensions::ExtensionOffer& offer) -> std::expected<std::string, std::string> {
        // Holds the store until the call ends; between calls the installer does not prolong its
        // life.
        const auto alive = store.lock();
        auto host = running_extension_host(alive.get());
        if (!host) return std::unexpected(host.error());
        // The pack kept for the card, read again, must still be what the card showed.
        const auto kept = extensions::offer_for_shown_pack((*host)->extensions_folder(), (*host)->profile(),
                                                           (*host)->desktop_checks(),
                                                           wasm::component::inspect_component, offer.content_hash);
        if (!kept) return std::unexpected(kept.error());
        // One difference in id, version or permission names is enough to refuse: a card that
        // showed {a} does not install a pack asking for {a, b}.
        if (kept->manifest.id != offer.manifest.id || kept->manifest.version != offer.manifest.version ||
            permission_names(kept->asks) != permission_names(offer.asks)) {
          return std::unexpected(offer.manifest.name +
                                 " is not what this card showed any more, so nothing was installed. Choose it again "
                                 "to see what it is now.");
        }
        const auto operation = (*host)->operation_lock(offer.manifest.id);
        std::lock_guard one_at_a_time(*operation);
        return extensions::install_approved_pack(*host, offer, wasm::component::inspect_component);
      };
}

}  // namespace morvik::ide
