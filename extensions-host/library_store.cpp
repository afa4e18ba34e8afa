/*
 * Builds the store's snapshot by joining what the extensions folder holds: the installed
 * manifests, the kept record of each, the stored index and the saved library state.
 * check_installed_against_library makes the join, then adds the pending changes, the last failed
 * check and the library setting; withdrawn_reason and url_host supply the yank text and the host.
 * The json_codec overloads give the three result types their field names in JSON. Apart from those
 * codecs, nothing here is kept between calls.
 */
#include "extensions-host/library_store.hpp"

#include <algorithm>

#include "common/json/read.hpp"
#include "common/net/url.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/library/library_state.hpp"

namespace morvik::extensions {

const json::Record<CheckedIndex>& json_codec(json::Tag<CheckedIndex>) {
  // A function static is built once, even when several threads come first together, and outlives
  // the call, so the returned reference stays valid.
  static const auto codec = json::record<CheckedIndex>("CheckedIndex")
                                .field("counter", &CheckedIndex::counter)
                                .field("issued", &CheckedIndex::issued)
                                .field("expires", &CheckedIndex::expires)
                                .field("checkedAt", &CheckedIndex::checked_at);
  return codec;
}

const json::Record<KeptEntry>& json_codec(json::Tag<KeptEntry>) {
  static const auto codec = json::record<KeptEntry>("KeptEntry")
                                .field("id", &KeptEntry::id)
                                .field("name", &KeptEntry::name)
                                .field("version", &KeptEntry::version)
                                .field("previous", &KeptEntry::previous, json::optional)
                                .field("withdrawn", &KeptEntry::withdrawn, json::optional)
                                .field("revoked", &KeptEntry::revoked);
  return codec;
}

const json::Record<StoreState>& json_codec(json::Tag<StoreState>) {
  static const auto codec = json::record<StoreState>("StoreState")
                                .field("online", &StoreState::online)
                                .field("host", &StoreState::host)
                                .field("hasKey", &StoreState::has_key)
                                .field("checked", &StoreState::checked, json::optional)
                                .field("checkFailedAt", &StoreState::check_failed_at, json::optional)
                                .field("kept", &StoreState::kept)
                                .field("pending", &StoreState::pending);
  return codec;
}

namespace {

// Gives nothing when the id is not listed, the version is not listed, or its status is not yanked.
// An empty note is replaced by a stock sentence, so a withdrawn version has a reason to show.
std::optional<std::string> withdrawn_reason(const Index& index, std::string_view id, std::string_view version) {
  const auto listing =
      std::find_if(index.extensions.begin(), index.extensions.end(), [&](const Listing& l) { return l.id == id; });
  if (listing == index.extensions.end()) return std::nullopt;
  const auto release = std::find_if(listing->versions.begin(), listing->versions.end(),
                                    [&](const Release& r) { return r.version == version; });
  // The end test must come first, as it guards the read of status. The match is exact: "Yanked"
  // does not count.
  if (release == listing->versions.end() || release->status != "yanked") return std::nullopt;
  return release->note.empty() ? "withdrawn by its publisher" : release->note;
}

}  // namespace

std::string url_host(std::string_view address) {
  const auto url = net::parse_url(address);
  if (!url || url->scheme_only) return {};
  return url->host;
}

StoreState check_installed_against_library(ExtensionHost& host, const std::optional<LibraryConfig>& config) {
  const auto& folder = host.extensions_folder();
  const Saved saved = deserialize_saved(folder);
  std::optional<LibraryTrust> trust;
  if (config && config->key) trust = LibraryTrust{config->name, *config->key};
  const auto index = read_stored_library_index(folder, trust);

  StoreState state;
  for (const auto& installed : read_installed_extensions(folder, host.profile(), host.desktop_checks())) {
    const Manifest& manifest = installed.manifest;
    const KeptRecord kept = read_kept_versions(folder, manifest.id);
    // A kept record that names another version does not describe the files now installed: with
    // manifest 1.2.0 and kept 1.1.0 the extension is left out.
    if (!kept.current || kept.current->version != manifest.version) continue;
    KeptEntry entry{manifest.id, manifest.name, manifest.version};
    if (kept.previous) entry.previous = kept.previous->version;
    if (index) {
      entry.withdrawn = withdrawn_reason(*index, manifest.id, manifest.version);
      // Either cause is enough. refuse_revoked_bundle's result is false when the bundle is
      // refused, hence the negation.
      entry.revoked = library_key_revoked(*index, kept.current->publisher_key) ||
                      !refuse_revoked_bundle(index->revoked.bundles, kept.current->content_hash);
    }
    state.kept.push_back(std::move(entry));
  }
  state.pending = pending_extension_changes(host);
  // Three figures come from the index and the time from the saved state, so without an index no
  // check time is shown either.
  if (index) state.checked = CheckedIndex{index->counter, index->issued, index->expires, saved.checked_at};
  if (auto failed = host.library_check_failed_at.lock()) state.check_failed_at = **failed;
  if (config) {
    state.host = url_host(config->address);
    // A saved choice wins over the setting's default: saved false with a default of true gives
    // offline.
    state.online = saved.online.value_or(config->on_by_default);
    state.has_key = config->key.has_value() && !config->key->empty();
  }
  return state;
}

}  // namespace morvik::extensions
