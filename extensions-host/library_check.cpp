/*
 * Answers a request to look at the library with a verdict, a sentence for the person and the cards
 * to show. A missing setting, a missing key and a library that is off are answered before any
 * fetch; otherwise the fetch decides between the fresh index, the kept copy and nothing. Fresh and
 * kept indexes both end in the same card builder, which starts each card from the verdict of the
 * check. Nothing is cached between calls: installed extensions and the saved record are read from
 * the extensions folder each time.
 */
#include "extensions-host/library_check.hpp"

#include <algorithm>

#include "common/text/unicode.hpp"
#include "extensions-host/library_install.hpp"
#include "extensions-host/library_offers.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/library/library_state.hpp"

namespace morvik::extensions {
namespace {

// The index carries its counter and dates but not when this computer checked it, so that time
// comes from the saved record.
CheckedIndex checked_figures(const Index& index, const Saved& saved) {
  return CheckedIndex{index.counter, index.issued, index.expires, saved.checked_at};
}

}  // namespace

std::string_view verification_word(Verification verification) {
  switch (verification) {
    case Verification::verified:
      return "verified";
    case Verification::unverified:
      return "unverified";
    case Verification::unreachable:
      return "unreachable";
    case Verification::refused:
      return "refused";
  }
  // Reached only by a value outside the four enumerators, such as one cast from a number; it reads
  // as the strictest word.
  return "refused";
}

LibraryCheck check_library_index(ExtensionHost& host, const std::optional<LibraryConfig>& config, const Clock& clock) {
  if (!config) return LibraryCheck{Verification::unverified, "This host has no library.", std::nullopt, {}};
  // An absent key and an empty one count alike. This comes before the on/off setting, so a host
  // without a key gets this answer even when the library is off, and no kept copy is shown.
  if (!config->key || config->key->empty())
    return LibraryCheck{Verification::unverified,
                        "This host was given no library key, so nothing from the library can be trusted; nothing was "
                        "asked.",
                        std::nullopt,
                        {}};
  if (!library_is_on(host.extensions_folder(), config->on_by_default))
    return show_kept_index(host, Verification::unverified,
                           "The library is off, so nothing was checked now and nothing was asked of anyone.");
  auto fetched = fetch_library_index(host, *config, clock);
  // Written on both outcomes: a pass clears the time, a failure stores the clock's seconds. The
  // early returns above leave the last value as it was.
  if (auto failed = host.library_check_failed_at.lock())
    **failed = fetched ? std::nullopt : std::optional(now_secs(clock));
  if (!fetched) {
    report_library_refused(host, "a look", fetched.error(), clock);
    // A library that could not be reached is said once, as its refusal says it (its host and why);
    // the refusal's code word stays in the event's summary.
    if (fetched.error().code == LibraryErrorCode::unreachable)
      return show_kept_index(host, Verification::unreachable, fetched.error().message);
    // Any other code, such as stale_index or rolled_back, gives no cards even when a copy is kept
    // on disk.
    return LibraryCheck{
        Verification::refused,
        "What the library served was refused, so nothing from it is shown: " + install_error_text(fetched.error()),
        std::nullopt,
        {}};
  }
  const Index& index = fetched->index;
  // The saved record is read after the fetch, which has just written it, so its checked_at is the
  // time of this check.
  return LibraryCheck{Verification::verified,
                      "The library's index " + std::to_string(index.counter) +
                          " was checked now against the key this host pins; it is believed until " +
                          utc_date(index.expires) + ".",
                      checked_figures(index, deserialize_saved(host.extensions_folder())),
                      catalogue_cards(host, index, Verification::verified, std::nullopt)};
}

LibraryCheck show_kept_index(const ExtensionHost& host, Verification verification, const std::string& reason) {
  // The copy is read with the host's own library_trust, not with the setting passed to the check.
  // The sentences below are joined to `reason` after a space, so `reason` has to be a finished
  // sentence.
  const auto index = read_stored_library_index(host.extensions_folder(), host.library_trust);
  if (!index)
    return LibraryCheck{
        verification, reason + " This computer has no copy kept, so there is nothing to show.", std::nullopt, {}};
  const Saved saved = deserialize_saved(host.extensions_folder());
  return LibraryCheck{
      verification,
      reason + " Shown from the copy this computer kept, last checked " + utc_date(saved.checked_at) + ".",
      checked_figures(*index, saved), catalogue_cards(host, *index, verification, reason)};
}

std::vector<CatalogueCard> catalogue_cards(const ExtensionHost& host, const Index& index, Verification verification,
                                           const std::optional<std::string>& reason) {
  std::vector<CatalogueCard> cards;
  for (const Listing& listing : index.extensions) {
    const auto installed =
        load_installed_extension(host.extensions_folder(), listing.id, host.profile(), host.desktop_checks());
    const ListingOffer offer = offer_for_listing(listing, installed);
    // The values are positional and follow the field order of CatalogueCard. Several neighbours
    // are plain strings, so reordering the fields would still compile and put text in the wrong
    // place.
    CatalogueCard card{listing.id,      listing.name, listing.publisher, listing.description, offer.offered, {}, {},
                       offer.installed, offer.state,  verification,      std::nullopt,        std::nullopt};
    if (offer.offered) card.asks = offer.offered->permissions;
    if (installed) {
      // An installed manifest asking fs:read against an offer asking fs:read and network:connect
      // leaves network:connect. With nothing installed the list stays empty, however much the
      // offer asks.
      const std::vector<std::string> had = asked_permission_names(installed->manifest);
      for (const auto& name : card.asks)
        if (std::ranges::find(had, name) == had.end()) card.asks_more.push_back(name);
    }
    if (verification != Verification::verified) {
      // The offer's own reason wins over the reason of the check.
      card.why = offer.why ? offer.why : reason;
    } else {
      card.why = offer.why;
      std::optional<LibraryError> refusal;
      // The publisher's key is judged first and the bundle only when the key passes, so one
      // message is shown even if both would fail. It replaces the offer's reason. With nothing
      // offered, only the publisher is judged.
      if (auto key = publisher_signing_key(index, listing.publisher, host.profile().first_party); !key)
        refusal = key.error();
      else if (offer.offered) {
        if (auto revoked = refuse_revoked_bundle(index.revoked.bundles, offer.offered->content_hash); !revoked)
          refusal = revoked.error();
      }
      if (refusal) {
        card.verification = Verification::refused;
        card.why = refusal->message;
      }
    }
    if (card.verification != Verification::refused) {
      for (const Recommended& entry : index.recommended) {
        // The first entry with this id and a reason that is not blank wins, so a blank entry does
        // not hide a later one.
        const std::string_view why = text::trim_white_space(entry.why);
        if (entry.id != listing.id || why.empty()) continue;
        card.recommended = std::string(why);
        break;
      }
    }
    cards.push_back(std::move(card));
  }
  return cards;
}

std::string connector_says(const IndexConnector& connector) {
  const std::string& name = connector.name;
  const std::string& sign_in = connector.server.sign_in;
  // The match is exact and case-sensitive: any other word, "OAuth" included, reads as needing no
  // sign-in.
  const std::string sign_in_phrase = sign_in == "oauth"         ? "signs in with " + name
                                     : sign_in == "desktop-app" ? "works through " + name + "'s own desktop app"
                                                                : "needs no sign-in";
  // Live tools decide first: one live tool and nothing else still gives "reads and drafts freely"
  // and "1 action asks you first". The other two sentences apply only when the live list is empty.
  const std::size_t live = connector.tools.live.size();
  std::string trust;
  if (live > 0)
    trust = "reads and drafts freely \u00b7 " + std::to_string(live) + (live == 1 ? " action asks" : " actions ask") +
            " you first";
  else if (connector.tools.read.empty() && connector.tools.draft.empty())
    trust = "every action asks you first until we've reviewed it";
  else
    trust = "reads and drafts freely; anything new asks you first";
  // Each optional part brings its own separator, so an empty one leaves no gap; the note follows
  // the full stop.
  return name + " \u00b7 official server by " + connector.publisher + " \u00b7 " + sign_in_phrase + " \u00b7 " + trust +
         (connector.reviewed.empty() ? "" : " \u00b7 reviewed " + connector.reviewed) + "." +
         (connector.note.empty() ? "" : " " + connector.note);
}

}  // namespace morvik::extensions
