/*
 * Answers the interface's questions about the library and carries out its switch and the restarts.
 * An entry point first gets the running host from the store; without one it fails with
 * k_host_not_running, except for the updates and the catalogue, which answer without content. The
 * host supplies the library settings, the folder that holds the saved state and the services that
 * events are posted to. Work is done before it is recorded, so an event stands for something that
 * happened. The private view structs and their codecs fix the JSON shapes of the catalogue, the
 * updates and the report on restarting all extensions.
 */
#include "ide/extensions/store_library.hpp"

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "extensions-host/library_check.hpp"
#include "extensions-host/library_store.hpp"
#include "extensions-host/pending_changes.hpp"
#include "extensions-host/restart.hpp"
#include "extensions-model/library/library_state.hpp"
#include "ide/extensions/connector_catalog.hpp"
#include "ide/extensions/installed_extensions.hpp"
#include "ide/extensions/store_offers.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

using extensions::CatalogueCard;
using extensions::CheckedIndex;
using extensions::Release;

// The interface's form of a CatalogueCard, with the verification level as a word instead of an
// enum value. An absent optional is still written, as null, so a card has the same twelve keys in
// every state.
struct CardView {
  std::string id;
  std::string name;
  std::string publisher;
  std::string description;
  std::optional<Release> offered;
  std::vector<std::string> asks;
  std::vector<std::string> asks_more;
  std::optional<std::string> installed;
  std::string state;
  std::string verification;
  std::optional<std::string> why;
  std::optional<std::string> recommended;
};

// The order of the fields is the order of the keys in the text, and store_library_test.cpp checks
// it.
const json::Record<CardView>& json_codec(json::Tag<CardView>) {
  static const auto codec = json::record<CardView>("Card")
                                .field("id", &CardView::id)
                                .field("name", &CardView::name)
                                .field("publisher", &CardView::publisher)
                                .field("description", &CardView::description)
                                .field("offered", &CardView::offered, json::optional)
                                .field("asks", &CardView::asks)
                                .field("asksMore", &CardView::asks_more)
                                .field("installed", &CardView::installed, json::optional)
                                .field("state", &CardView::state)
                                .field("verification", &CardView::verification)
                                .field("why", &CardView::why, json::optional)
                                .field("recommended", &CardView::recommended, json::optional);
  return codec;
}

// Carries a verification level of its own beside the one on each card.
struct CatalogueView {
  std::string verification;
  std::string says;
  // Empty when there is no host, and then written as null.
  std::optional<CheckedIndex> checked;
  std::vector<CardView> cards;
};

const json::Record<CatalogueView>& json_codec(json::Tag<CatalogueView>) {
  static const auto codec = json::record<CatalogueView>("Catalogue")
                                .field("verification", &CatalogueView::verification)
                                .field("says", &CatalogueView::says)
                                .field("checked", &CatalogueView::checked, json::optional)
                                .field("cards", &CatalogueView::cards);
  return codec;
}

// An object around the list, so the answer for nothing waiting is {"ids":[]}. The updates handler
// in store_commands.cpp writes that same text by hand.
struct UpdatesView {
  std::vector<std::string> ids;
};

const json::Record<UpdatesView>& json_codec(json::Tag<UpdatesView>) {
  static const auto codec = json::record<UpdatesView>("Updates").field("ids", &UpdatesView::ids);
  return codec;
}

CatalogueView catalogue_view(const extensions::LibraryCheck& check) {
  CatalogueView view{std::string(extensions::verification_word(check.verification)), check.says, check.checked, {}};
  // The card is filled by position, so these values must follow the member order of CardView.
  // Several neighbours are plain strings, and two of them swapped would still compile.
  for (const CatalogueCard& card : check.cards)
    view.cards.push_back({card.id, card.name, card.publisher, card.description, card.offered, card.asks, card.asks_more,
                          card.installed, card.state, std::string(extensions::verification_word(card.verification)),
                          card.why, card.recommended});
  return view;
}

// value_or(nullptr) turns the case of no running host into a null pointer, and that gives an empty
// list instead of an error.
std::vector<std::string> waiting_updates(const ExtensionsStore& store) {
  const auto host = running_extension_host(&store).value_or(nullptr);
  return host ? host->waiting_updates() : std::vector<std::string>{};
}

// An empty address means the host has no library. store_set_online refuses on the nullopt, while
// the state and catalogue checks receive it as it is and still answer.
std::optional<extensions::LibraryConfig> config_of(const DesktopExtensionHost& host) {
  if (host.settings.address.empty()) return std::nullopt;
  return library_config(host);
}

}  // namespace

std::expected<std::string, std::string> store_state_json(ExtensionsStore& store) {
  const auto host = running_extension_host(&store).value_or(nullptr);
  if (!host) return std::unexpected(std::string(k_host_not_running));
  return json::write_text(extensions::check_installed_against_library(*host, config_of(*host)));
}

std::expected<std::string, std::string> store_set_online(ExtensionsStore& store, bool on) {
  const auto host = running_extension_host(&store).value_or(nullptr);
  if (!host) return std::unexpected(std::string(k_host_not_running));
  const auto config = config_of(*host);
  if (!config) return std::unexpected(std::string("This host has no library."));
  // The saved state is read, changed in one member and written back. Writing a fresh Saved instead
  // would lose the other members.
  extensions::Saved saved = extensions::deserialize_saved(host->extensions_folder());
  saved.online = on;
  // The write comes before the event: when it fails, the function leaves here and no event claims
  // a switch that was not stored.
  if (auto written = extensions::write_library_state(host->extensions_folder(), saved); !written)
    return std::unexpected(written.error());
  extensions::HostEvent event;
  event.at = now_secs();
  event.kind = on ? "library-on" : "library-off";
  event.summary = on ? "The library was turned on: it may be asked at " + extensions::url_host(config->address) +
                           " when you browse or update."
                     : std::string("The library was turned off: it is asked nothing.");
  // Trimming is only the test for a blank name. A name of spaces leaves by unset, and any other
  // name is stored as it was given.
  if (std::string person = host->services().current_person_name(); !text::trim_white_space(person).empty())
    event.by = std::move(person);
  // Posted on every successful call, even if the switch already stood that way: turning it on
  // twice gives two events.
  host->services().post_event(std::move(event));
  return json::write_text(extensions::check_installed_against_library(*host, config));
}

std::string store_updates_json(ExtensionsStore& store) { return json::write_text(UpdatesView{waiting_updates(store)}); }

std::string store_catalogue_json(ExtensionsStore* store) {
  const auto host = running_extension_host(store).value_or(nullptr);
  // The substitute for a missing host is filled by position: verification, says, checked, cards.
  const extensions::LibraryCheck check =
      host ? extensions::check_library_index(*host, config_of(*host))
           : extensions::LibraryCheck{
                 extensions::Verification::unverified, std::string(k_host_not_running), std::nullopt, {}};
  // Comes after the check, so the windows are told about updates as they stand once the index has
  // been looked at. It is sent without a host too, with an empty list, but a null store has
  // nothing to send through.
  if (store) emit_store_updates(*store);
  return json::write_text(catalogue_view(check));
}

namespace {

// An extension whose restart failed does not appear in restarted. What is still waiting afterwards
// is listed in pending.
struct RestartAll {
  std::vector<extensions::RestartOutcome> restarted;
  std::vector<extensions::Pending> pending;
};

const json::Record<RestartAll>& json_codec(json::Tag<RestartAll>) {
  static const auto codec = json::record<RestartAll>("RestartAllReport")
                                .field("restarted", &RestartAll::restarted)
                                .field("pending", &RestartAll::pending);
  return codec;
}

std::expected<extensions::RestartOutcome, std::string> restart_one(DesktopExtensionHost& host,
                                                                   const std::shared_ptr<DesktopExtensionHost>& shared,
                                                                   std::string_view id) {
  // The local shared_ptr is declared before the guard and so outlives it. The lock is released on
  // return, which means record_restart and the window signal run without it.
  const auto operation = host.operation_lock(id);
  std::lock_guard one_at_a_time(*operation);
  return extensions::restart_extension(shared, id);
}

// The outcome's own sentence becomes the summary, so an extension that is switched off and stays
// off is recorded with that wording.
void record_restart(DesktopExtensionHost& host, const extensions::RestartOutcome& outcome) {
  extensions::HostEvent event;
  event.at = now_secs();
  event.kind = "extension-restarted";
  event.summary = outcome.says;
  event.label = outcome.id;
  if (std::string person = host.services().current_person_name(); !text::trim_white_space(person).empty())
    event.by = std::move(person);
  host.services().post_event(std::move(event));
}

}  // namespace

std::expected<std::string, std::string> store_restart_extension(ExtensionsStore& store, std::string_view id) {
  const auto host = running_extension_host(&store).value_or(nullptr);
  if (!host) return std::unexpected(std::string(k_host_not_running));
  auto restarted = restart_one(*host, host, id);
  if (restarted) record_restart(*host, *restarted);
  // Stands before the error return below, so the windows hear of a failed attempt as well. A store
  // may have no emitter.
  if (store.emitter) store.emitter->emit("extensions-changed");
  if (!restarted) return std::unexpected(restarted.error());
  return json::write_text(*restarted);
}

std::expected<std::string, std::string> store_restart_extensions(ExtensionsStore& store) {
  const auto host = running_extension_host(&store).value_or(nullptr);
  if (!host) return std::unexpected(std::string(k_host_not_running));
  RestartAll all;
  // The installed extensions are listed once, before the first restart, and switched-off ones are
  // included. Each takes its own operation lock in turn, so no two are held at once, and a failure
  // does not stop the rest.
  for (const auto& installed : installed_extensions(host->extensions_folder()))
    if (auto restarted = restart_one(*host, host, installed.manifest.id))
      all.restarted.push_back(std::move(*restarted));
  for (const auto& outcome : all.restarted) record_restart(*host, outcome);
  // Read after the restarts, because a restart may have applied a waiting change that would
  // otherwise still be listed.
  all.pending = extensions::pending_extension_changes(*host);
  // One signal for the whole run, not one for each extension.
  if (store.emitter) store.emitter->emit("extensions-changed");
  return json::write_text(all);
}

std::expected<void, std::string> store_restart_ide(ExtensionsStore& store,
                                                   const std::function<std::expected<void, std::string>()>& restart) {
  const auto host = running_extension_host(&store).value_or(nullptr);
  if (!host) return std::unexpected(std::string(k_host_not_running));
  // The first holder marked ide ends the search, so restart is called at most once and its answer
  // is returned unchanged. With holders [another program, a child of this one] it is called at the
  // second; a change without holders does not lead to a call.
  for (const auto& change : extensions::pending_extension_changes(*host))
    for (const auto& holder : change.held_by)
      if (holder.ide) return restart();
  return std::unexpected(
      std::string("Nothing waits on the IDE itself, so it does not need to close: restart the extensions instead."));
}

}  // namespace morvik::ide
