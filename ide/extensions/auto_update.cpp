/*
 * Runs the unattended update pass and keeps its two JSON files, the setting and the report.
 * Start-up reads the setting and, if it is on, starts a thread; the pass reads the setting again,
 * asks the library, and takes the offered updates one by one, sorting each into applied or
 * waiting. The report is written and the store's listeners are told once all of them are done.
 * Both files are read through one helper that tells a missing file from an unreadable one, which
 * decides whether an old file is set aside before a write.
 */
#include "ide/extensions/auto_update.hpp"

#include <mutex>

#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/unicode.hpp"
#include "extensions-host/extension_install.hpp"
#include "extensions-host/library_check.hpp"
#include "extensions-host/library_install.hpp"
#include "extensions-host/library_offers.hpp"
#include "extensions-host/library_store.hpp"
#include "extensions-host/wasm/component_inspect.hpp"
#include "extensions-model/install/pending.hpp"
#include "extensions-model/library/library_error.hpp"
#include "ide/events/event_log.hpp"
#include "ide/extensions/connector_catalog.hpp"
#include "ide/extensions/store_offers.hpp"
#include "ide/projects/person.hpp"

namespace morvik::ide {
namespace {

namespace ext = morvik::extensions;

constexpr std::string_view k_setting = "auto-update.json";
constexpr std::string_view k_report = "auto-update-report.json";

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += (out.empty() ? "" : ", ") + text;
  return out;
}

// Chooses the sentence by which counts are zero: 2 applied and 1 waiting gives "Auto-update
// updated 2 unattended, as Morvik opened; 1 waits for you."
std::string pass_says(std::size_t applied, std::size_t waiting) {
  const std::string a = std::to_string(applied);
  const std::string w = std::to_string(waiting);
  if (applied == 0 && waiting == 0) return "Auto-update looked: everything is up to date.";
  if (waiting == 0) return "Auto-update updated " + a + " unattended, as Morvik opened.";
  if (applied == 0) return "Auto-update updated nothing; " + w + " waits for you.";
  return "Auto-update updated " + a + " unattended, as Morvik opened; " + w + " waits for you.";
}

// Removes the bundle fetched for an offer that was then not applied. A failed removal is ignored,
// since the report already treats the update as waiting.
void discard_waiting_bundle(const std::filesystem::path& folder, const ext::ExtensionOffer& offer) {
  if (const auto waiting = ext::waiting_bundle_path(folder, offer.content_hash)) {
    (void)fs::remove_entry(*waiting);
  }
}

// What became of one update the library offers: applied, or waiting with why.
void update_one(const std::shared_ptr<DesktopExtensionHost>& host, const ext::CatalogueCard& card,
                const ext::LibraryConfig& config, const Clock& clock, AutoUpdateReport& report) {
  // Decided from the card alone, before anything is fetched, so an update that asks for more
  // leaves no bundle behind.
  if (!card.asks_more.empty()) {
    report.waiting.push_back(card.name + " asks for more than you allowed (" + joined(card.asks_more) +
                             "), so its update waits for you.");
    return;
  }
  auto offer = ext::fetch_and_install_from_library(*host, config, card.id, std::nullopt,
                                                   wasm::component::inspect_component, clock);
  if (!offer) {
    report.waiting.push_back(card.name + " was not updated: " + ext::install_error_text(offer.error()));
    return;
  }
  // Filled by the callback below once an install succeeds, and used afterwards as the report's
  // sentence for this update.
  std::string said;
  const auto install = [&](ext::ExtensionHost&, const ext::ExtensionOffer& approved,
                           bool unattended) -> std::expected<void, std::string> {
    // Held for the whole install, so operations on the same extension that take this lock run one
    // at a time. The pointer is declared before the guard, so the mutex outlives it.
    const auto operation = host->operation_lock(approved.manifest.id);
    std::lock_guard one_at_a_time(*operation);
    auto installed = ext::install_from_library(host, approved, unattended, clock);
    if (!installed) return std::unexpected(installed.error());
    said = std::move(*installed);
    return {};
  };
  const auto applied = ext::auto_update_extension(*host, *offer, install, clock);
  if (!applied) {
    // Only a refused or failed update loses its bundle; one pending a restart, handled next, keeps
    // its files.
    discard_waiting_bundle(host->extensions_folder(), *offer);
    report.waiting.push_back(applied.error());
  } else if (ext::read_pending_change(host->extensions_folder(), card.id)) {
    // Its files were in use: nothing changed yet, so the update still waits, for a restart.
    report.waiting.push_back(std::move(said));
  } else {
    report.applied.push_back(std::move(said));
  }
}

}  // namespace

const json::Record<AutoUpdate>& json_codec(json::Tag<AutoUpdate>) {
  static const auto codec = json::record<AutoUpdate>("AutoUpdate")
                                .field("on", &AutoUpdate::on)
                                .field("by", &AutoUpdate::by, json::defaulted)
                                .field("at", &AutoUpdate::at, json::defaulted)
                                .array_form();
  return codec;
}

const json::Record<AutoUpdateReport>& json_codec(json::Tag<AutoUpdateReport>) {
  static const auto codec = json::record<AutoUpdateReport>("AutoUpdateReport")
                                .field("at", &AutoUpdateReport::at)
                                .field("applied", &AutoUpdateReport::applied)
                                .field("waiting", &AutoUpdateReport::waiting)
                                .field("says", &AutoUpdateReport::says);
  return codec;
}

namespace {

// The record `file` holds, none when it is missing, or why it cannot be read.
template <class T>
std::expected<std::optional<T>, std::string> read_record_file(const std::filesystem::path& file) {
  // Three outcomes: a value, an empty optional for a missing file, or an error for a file that is
  // there but cannot be read or parsed. The writers below rely on the difference, because only the
  // error marks a file as unread.
  const auto text = fs::read_state_file(file, fs::k_state_file_limit);
  if (!text) {
    if (text.error().kind == fs::ReadError::Kind::missing) return std::nullopt;
    return std::unexpected(text.error().reason);
  }
  auto read = json::read_text<T>(*text);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::optional<T>(std::move(*read));
}

}  // namespace

AutoUpdate read_auto_update(const std::filesystem::path& extensions_folder) {
  auto read = read_record_file<AutoUpdate>(extensions_folder / k_setting);
  // A failed read and a missing file both end in the default, so a damaged setting means off and
  // no pass runs.
  return read && *read ? std::move(**read) : AutoUpdate{};
}

std::optional<AutoUpdateReport> read_auto_update_report(const std::filesystem::path& extensions_folder) {
  auto read = read_record_file<AutoUpdateReport>(extensions_folder / k_report);
  return read ? std::move(*read) : std::nullopt;
}

std::expected<AutoUpdate, std::string> set_auto_update(ExtensionsStore& store, bool on, const Clock& clock) {
  // Name and time are taken now and stored, so a later change of the person's name leaves the
  // setting as it was.
  AutoUpdate setting{on, person_name(store.data_folder), now_secs(clock)};
  const auto file = store.folder / k_setting;
  // Must come before the write, which would otherwise replace a file nobody could read. If it
  // cannot be moved, the function stops here and the old file stays.
  if (auto aside = fs::set_aside_unread(file, read_record_file<AutoUpdate>(file), "extensions"); !aside)
    return std::unexpected(std::move(aside.error()));
  if (auto written = fs::write_file_atomic(store.folder / k_setting, json::write_text(setting, json::Layout::pretty));
      !written)
    return std::unexpected(written.error().sentence());
  // Reached only after the setting is on disk, so a failed write leaves no event claiming a
  // change. Without an event log the setting still counts.
  if (store.events) {
    Event event;
    event.at = now_secs(clock);
    event.kind = "extension-auto-update";
    event.summary = on ? "Extensions now update themselves when Morvik opens — only fixes: an update that asks for "
                         "more always waits for you."
                       : "Extensions no longer update themselves: each update waits for you in the library.";
    // A name of nothing but white space is left out of the event, though the setting stores it as
    // it is.
    if (const std::string by(text::trim_white_space(person_name(store.data_folder))); !by.empty()) event.by = by;
    store.events->record(std::move(event));
  }
  return setting;
}

void run_extension_auto_update(ExtensionsStore& store, const Clock& clock) {
  // Read again here because the pass runs on its own thread and the setting may have changed since
  // start-up looked. This return and the next leave the previous report in place and send nothing.
  if (!read_auto_update(store.folder).on) return;
  const auto host = running_extension_host(&store).value_or(nullptr);
  if (!host) return;
  AutoUpdateReport report;
  report.at = now_secs(clock);
  // An empty library address gives no configuration, which the next test treats as the library
  // being off.
  const std::optional<ext::LibraryConfig> config =
      host->settings.address.empty() ? std::nullopt : std::optional(library_config(*host));
  // The order matters: the configuration is tested first, so later branches can dereference it,
  // and the index is asked only when the library is online. An index that is not verified updates
  // nothing, and its own sentence goes into the report.
  if (!config || !ext::check_installed_against_library(*host, config).online) {
    report.says = "Auto-update is on, but the library is off, so nothing was asked of it.";
  } else if (const ext::LibraryCheck check = ext::check_library_index(*host, config, clock);
             check.verification != ext::Verification::verified) {
    report.says = "Auto-update looked, and nothing was updated: " + check.says;
  } else {
    // The check made in the condition above is still in scope in this branch. Updates run one
    // after another, and a failed one only adds a waiting line, so the rest still get their turn.
    for (const auto& card : check.cards)
      if (card.state == "update") update_one(host, card, *config, clock, report);
    report.says = pass_says(report.applied.size(), report.waiting.size());
  }
  const auto report_file = store.folder / k_report;
  // An unreadable old report is moved aside first; if that fails, the new one is not written.
  // Either way the pass goes on to notify, as the updates themselves are already done.
  if (fs::set_aside_unread(report_file, read_record_file<AutoUpdateReport>(report_file), "extensions"))
    (void)fs::write_file_atomic(report_file, json::write_text(report, json::Layout::pretty));
  emit_store_updates(store);
}

std::expected<void, std::string> start_extension_auto_update(const std::shared_ptr<ExtensionsStore>& store,
                                                             const ThreadStarter& start) {
  // With the setting off this is a success, and no thread is made.
  if (!read_auto_update(store->folder).on) return {};
  try {
    // The thread's function holds its own shared pointer, so the store stays alive until the pass
    // ends, even if the caller lets go of it.
    start("extensions auto-update", [store] { run_extension_auto_update(*store); });
  } catch (const std::exception& e) {
    return std::unexpected(std::string("The extensions' auto-update could not start: ") + e.what() + ".");
  }
  return {};
}

}  // namespace morvik::ide
