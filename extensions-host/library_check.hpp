#pragma once
// Checking the library when the person asks: the index fetched and accepted now, or, when the
// library is off or cannot be reached, the copy this computer kept, with how far what is shown was
// checked; the catalogue's card for each listed extension; and the one-line summary of a connector
// the library offers. Every refusal of the fetch becomes part of the answer, never a failure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "extensions-host/extension_host.hpp"
#include "extensions-host/library_fetch.hpp"
#include "extensions-host/library_store.hpp"
#include "extensions-model/library/library_index.hpp"

namespace morvik::extensions {

enum class Verification : std::uint8_t { verified, unverified, unreachable, refused };
// "verified", "unverified", "unreachable" or "refused".
std::string_view verification_word(Verification verification);

struct CatalogueCard {
  std::string id;
  std::string name;
  std::string publisher;
  std::string description;
  std::optional<Release> offered;
  std::vector<std::string> asks;       // the offered release's permissions
  std::vector<std::string> asks_more;  // those the installed version does not ask for
  std::optional<std::string> installed;
  std::string state;  // as the listing's offer says
  Verification verification = Verification::verified;
  std::optional<std::string> why;
  std::optional<std::string> recommended;
  bool operator==(const CatalogueCard&) const = default;
};

struct LibraryCheck {
  Verification verification = Verification::unverified;
  std::string says;
  std::optional<CheckedIndex> checked;
  std::vector<CatalogueCard> cards;
  bool operator==(const LibraryCheck&) const = default;
};

// The library checked now with its setting (none: a host without a library): the fresh index and
// its cards, or the kept copy when the library is off or unreachable, or nothing shown when what it
// served was refused. A refused fetch is posted as "The library refused a look: …", and the host
// keeps when it failed until a check passes. A library that could not be reached is said once, as
// its refusal says it, before what the kept copy shows.
LibraryCheck check_library_index(ExtensionHost& host, const std::optional<LibraryConfig>& config,
                                 const Clock& clock = real_clock());

// The copy of the index this computer kept, shown whatever its expiry, after `reason`.
LibraryCheck show_kept_index(const ExtensionHost& host, Verification verification, const std::string& reason);

// One card per listing of `index`, in order: what is offered and installed, what it asks and asks
// more than the installed version, how far it was checked (a verified card is refused when its
// publisher's key or its offered bundle is not trusted) and whether the library recommends it.
std::vector<CatalogueCard> catalogue_cards(const ExtensionHost& host, const Index& index, Verification verification,
                                           const std::optional<std::string>& reason);

// A connector's summary: "{name} · official server by {publisher} · {sign-in} · {trust}{ · reviewed
// {date}}.{ note}".
std::string connector_says(const IndexConnector& connector);

}  // namespace morvik::extensions
