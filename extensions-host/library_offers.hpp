#pragma once
// What the library's index offers against what is installed on this computer: the offer for one
// listed extension (a first install, an update, nothing new, a withdrawn installed version, or
// nothing usable), the installed extensions whose updates may be announced, and whether one
// prepared update may be applied without the person. Nothing here asks the library over the network
// or keeps anything between calls.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "extensions-host/extension_host.hpp"
#include "extensions-model/install/installed.hpp"
#include "extensions-model/install/offer.hpp"
#include "extensions-model/library/library_index.hpp"

namespace morvik::extensions {

struct ListingOffer {
  std::optional<std::string> installed;  // the installed manifest's version
  std::optional<Release> offered;        // what `first_usable_version` picks
  std::string state;                     // "install", "update", "installed", "withdrawn" or "unavailable"
  std::optional<std::string> why;        // for "withdrawn" and "unavailable"
  bool operator==(const ListingOffer&) const = default;
};

// The offer for one listing of the index, against the extension installed under its id (one that
// does not load counts as not installed).
ListingOffer offer_for_listing(const ExtensionHost& host, const Listing& listing);
// The same against `installed`, the extension under the listing's id as it was loaded.
ListingOffer offer_for_listing(const Listing& listing, const std::optional<InstalledExtension>& installed);

// The ids, in the stored index's order, of the installed, switched-on extensions with an update
// from a first-party publisher whose key and offered bundle the index has not revoked; none without
// a stored index that verifies.
std::vector<std::string> available_store_updates(const ExtensionHost& host);

// Puts a library offer in place (unattended or not) and gives the sentence of what went wrong. The
// store's install step is this; tests give their own.
using InstallFromLibrary =
    std::function<std::expected<void, std::string>(ExtensionHost&, const ExtensionOffer&, bool unattended)>;

// Applies the prepared update `offer` through `install` (unattended) when it came from the library,
// is newer than the installed, switched-on version and asks for nothing more; otherwise the sentence
// saying why it waits for the person, and for one asking more an "update-needs-person" event too.
std::expected<void, std::string> auto_update_extension(ExtensionHost& host, const ExtensionOffer& offer,
                                                       const InstallFromLibrary& install,
                                                       const Clock& clock = real_clock());

}  // namespace morvik::extensions
