/*
 * Compares the library's index with the extensions loaded from the host's extensions folder and
 * sorts the result into offer states. One rule, the two-argument overload on an already loaded
 * extension, decides the state both for a single listing and for the scan that gathers
 * announceable updates. Applying an update is a separate path: it starts from a prepared offer,
 * loads the installed copy again and reaches the caller's install function only after its checks
 * pass. The installed state is read from disk on each call, so a change made between two calls is
 * seen by the later one.
 */
#include "extensions-host/library_offers.hpp"

#include <algorithm>

#include "extensions-host/library_install.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/library/permission_changes.hpp"
#include "extensions-model/validation/versions.hpp"

namespace morvik::extensions {
namespace {

// Whether `offered` reads as a version greater than `installed`; a version that is not three
// numbers is never newer.
bool newer_version(std::string_view offered, std::string_view installed) {
  const auto a = parse_version_triple(offered);
  const auto b = parse_version_triple(installed);
  return a && b && *a > *b;
}

std::optional<InstalledExtension> installed_extension(const ExtensionHost& host, std::string_view id) {
  return load_installed_extension(host.extensions_folder(), id, host.profile(), host.desktop_checks());
}

}  // namespace

ListingOffer offer_for_listing(const ExtensionHost& host, const Listing& listing) {
  return offer_for_listing(listing, installed_extension(host, listing.id));
}

ListingOffer offer_for_listing(const Listing& listing, const std::optional<InstalledExtension>& installed) {
  ListingOffer offer;
  // Set before any return, so a "withdrawn" result carries the installed version as well, and the
  // code below can dereference it once `installed` is known to be present.
  if (installed) offer.installed = installed->manifest.version;
  offer.offered = first_usable_version(listing.versions);
  if (!installed) {
    if (offer.offered) {
      offer.state = "install";
    } else {
      offer.state = "unavailable";
      // `all_of` is true for an empty list, so a listing with no versions gets the withdrawn
      // sentence; one unusable release that is not yanked is enough to switch to the newer-host
      // sentence.
      offer.why = std::ranges::all_of(listing.versions, [](const Release& r) { return r.status == "yanked"; })
                      ? "every version was withdrawn by its publisher"
                      : "it needs a newer host";
    }
    return offer;
  }
  const auto running = std::ranges::find_if(listing.versions,
                                            [&](const Release& r) { return r.version == installed->manifest.version; });
  // Checked ahead of the version comparison: with 1.0.0 installed and yanked and 1.1.0 offered,
  // the state is "withdrawn", not "update", though `offered` still holds 1.1.0.
  if (running != listing.versions.end() && yanked_version(*running)) {
    offer.state = "withdrawn";
    offer.why =
        *offer.installed + " was withdrawn by its publisher" + (running->note.empty() ? "" : ": " + running->note);
    return offer;
  }
  offer.state = offer.offered && newer_version(offer.offered->version, *offer.installed) ? "update" : "installed";
  return offer;
}

std::vector<std::string> available_store_updates(const ExtensionHost& host) {
  const auto index = read_stored_library_index(host.extensions_folder(), host.library_trust);
  if (!index) return {};
  std::vector<std::string> ids;
  for (const Listing& listing : index->extensions) {
    const auto installed = installed_extension(host, listing.id);
    // Passing the loaded extension on avoids a second read and keeps the state and the `enabled`
    // check below on the same copy.
    const ListingOffer offer = offer_for_listing(listing, installed);
    if (offer.state != "update") continue;
    if (!installed || !installed->choices.enabled) continue;
    if (!publisher_signing_key(*index, listing.publisher, host.profile().first_party)) continue;
    // The dereference relies on the "update" state, which is given only when `offered` has a
    // value.
    if (!refuse_revoked_bundle(index->revoked.bundles, offer.offered->content_hash)) continue;
    ids.push_back(listing.id);
  }
  return ids;
}

std::expected<void, std::string> auto_update_extension(ExtensionHost& host, const ExtensionOffer& offer,
                                                       const InstallFromLibrary& install, const Clock& clock) {
  const Manifest& offered = offer.manifest;
  const std::string& name = offered.name;
  if (!offer.library_part)
    return std::unexpected(name + " was not offered by the library; only a library update is ever applied unattended.");
  const auto installed = installed_extension(host, offered.id);
  if (!installed) return std::unexpected(name + " is not installed, and a first install always asks the person.");
  if (!installed->choices.enabled)
    return std::unexpected(name + " is switched off, so its update waits for you: an update never turns it back on.");
  const std::string& from = installed->manifest.version;
  if (!newer_version(offered.version, from))
    return std::unexpected(name + " " + offered.version + " is not newer than the " + from +
                           " installed; going back is only ever the person's act.");
  std::string more;
  for (const ChangeSignal& change : permission_changes(&installed->manifest, offered)) {
    // Removed or narrowed permissions ask nothing new of the person; a change with another code
    // adds its message to `more` and holds the update back.
    if (change.code == "extension.permission-removed" || change.code == "extension.permission-narrowed") continue;
    more += (more.empty() ? "" : " ") + change.message;
  }
  if (!more.empty()) {
    std::string answer =
        name + " " + offered.version + " asks for more than the " + from + " installed, so it waits for you: " + more;
    // The event takes a copy of `answer` before it is moved into the return value, so the person
    // and the caller read the same sentence.
    HostEvent event;
    event.at = now_secs(clock);
    event.kind = "update-needs-person";
    event.summary = answer;
    host.services().post_event(std::move(event));
    return std::unexpected(std::move(answer));
  }
  return install(host, offer, true);
}

}  // namespace morvik::extensions
