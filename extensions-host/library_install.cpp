/*
 * Turns an extension id, and perhaps a version, into an offer to install it from the library.
 * Control runs through one chain of checks that stops at the first refusal: the index is fetched
 * afresh, a release is chosen, its publisher's key and the revocations are consulted, and only
 * then is the bundle downloaded, verified and compared with its listing. The verified bytes are
 * kept in a waiting file named after their content hash, and the offer is returned; nothing is
 * installed here. The public entry point first checks that the library is on, and reports a
 * refusal from the chain as an event.
 */
#include "extensions-host/library_install.hpp"

#include <algorithm>
#include <set>

#include "common/fs/write_atomic.hpp"
#include "common/text/unicode.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/library/bundle.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/library/library_state.hpp"
#include "extensions-model/validation/versions.hpp"

namespace morvik::extensions {
namespace {

using Code = LibraryErrorCode;

// Returns the bare `std::unexpected`, which converts to the `std::expected` of the calling
// function, so a refusal is a single return statement.
std::unexpected<LibraryError> offer_refusal(std::string message, Code code) {
  return std::unexpected(LibraryError{std::move(message), code});
}

// An interface version that cannot be read counts the same as one this host does not accept: the
// release is passed over, not reported.
bool usable_release(const Release& release) {
  if (release.status == "yanked") return false;
  const auto accepted = check_ide_api_version(release.ide_api);
  return accepted && *accepted;
}

// Gives "a, b" for two names, and a word instead of an empty string for none, so that the mismatch
// sentence still reads.
std::string joined_or_nothing(const std::vector<std::string>& names) {
  if (names.empty()) return "nothing";
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// A hash's digits as any writer gives them: the waiting file keeps that case.
bool hex_digits(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

// Every step of the offer up to its result; the caller reports a refusal.
std::expected<ExtensionOffer, LibraryError> offer_from_library(ExtensionHost& host,
                                                               const std::optional<LibraryConfig>& config,
                                                               std::string_view id,
                                                               const std::optional<std::string>& version,
                                                               const ComponentInspector& inspect, const Clock& clock) {
  const std::string host_version(k_host_interface_text);
  // Dereferences `config` unchecked: the caller must already have refused an empty one. `index`
  // below refers into `checked`, which therefore has to live until the function ends.
  auto checked = fetch_library_index(host, *config, clock);
  if (!checked) return std::unexpected(checked.error());
  const Index& index = checked->index;

  const auto listing = std::ranges::find_if(index.extensions, [&](const Listing& listed) { return listed.id == id; });
  if (listing == index.extensions.end())
    return offer_refusal(std::string(id) + " is not in the library.", Code::not_indexed);
  const std::string& name = listing->name;

  std::optional<Release> release;
  if (version) {
    // Looks the version up by its exact text and takes it whatever its state, so that the checks
    // further down can say why a withdrawn or unsuitable one is refused.
    const auto asked = std::ranges::find_if(listing->versions, [&](const Release& r) { return r.version == *version; });
    if (asked == listing->versions.end())
      return offer_refusal(name + " " + *version + " is not in the library.", Code::not_indexed);
    release = *asked;
  } else {
    release = first_usable_version(listing->versions);
    if (!release) {
      // Tells two dead ends apart: if a single version is not withdrawn, the obstacle is the
      // host's interface and the answer is incompatible, otherwise it is yanked.
      if (std::ranges::all_of(listing->versions, [](const Release& r) { return r.status == "yanked"; }))
        return offer_refusal("Every version of " + name + " was withdrawn by its publisher; none is offered.",
                             Code::yanked);
      return offer_refusal(name + " needs a newer host: no version of it is built for this one (" + host_version + ").",
                           Code::incompatible);
    }
  }
  const std::string named = name + " " + release->version;
  // This check and the next matter for a version asked for by name; one picked by
  // `first_usable_version` has already passed both.
  if (yanked_version(release))
    return offer_refusal(named + " was withdrawn by its publisher" +
                             (release->note.empty() ? "" : " (" + release->note + ")") + "; it is not offered.",
                         Code::yanked);
  if (const auto accepted = check_ide_api_version(release->ide_api); !accepted || !*accepted)
    return offer_refusal(named + " is built for the extension interface " + release->ide_api +
                             ", and this host offers " + host_version + ".",
                         Code::incompatible);

  const auto& folder = host.extensions_folder();
  // Both version and content hash must match for this refusal, so a build with the same version
  // but other contents still goes on. So does an extension that is absent or whose installed copy
  // does not read.
  if (const auto installed = read_installed_extension(folder, id, host.profile(), host.desktop_checks());
      installed && *installed && (*installed)->manifest.version == release->version &&
      (*installed)->choices.content_hash == release->content_hash)
    return offer_refusal((*installed)->manifest.name + " " + (*installed)->manifest.version + " is already installed.",
                         Code::already_installed);

  auto key = publisher_signing_key(index, listing->publisher, host.profile().first_party);
  if (!key) return std::unexpected(key.error());
  // Uses the hash from the index, so a revoked bundle is refused before any of it is downloaded.
  // The comparison after the download ties the bytes to this same hash.
  if (auto revoked = refuse_revoked_bundle(index.revoked.bundles, release->content_hash); !revoked)
    return std::unexpected(revoked.error());

  // For id "notes" and version 1.2.0 this is "notes-1.2.0.mvx". The request path is built from
  // this name, so the index cannot direct the download to another file.
  const std::string expected = std::string(id) + "-" + release->version + ".mvx";
  if (release->file != expected)
    return offer_refusal("The library's index names " + named + "'s file " + release->file + ", not " + expected + ".",
                         Code::not_an_index);
  // The size stated in the index is the limit, capped at 33'554'432 bytes, so a listing with a
  // huge size cannot raise what is read into memory.
  auto bytes = library_get(host, config->address, "bundles/" + expected,
                           std::min<std::uint64_t>(release->size, k_library_bundle_limit), std::chrono::seconds(120));
  if (!bytes) return std::unexpected(bytes.error());
  auto bundle = read_bundle(*bytes, *key, host.profile());
  if (!bundle) return std::unexpected(bundle.error());

  // A valid signature shows only who signed. Another bundle by the same publisher, such as an
  // older version, would pass it too, so the hash, id, version and publisher are each compared
  // with the listing.
  if (bundle->content_hash != release->content_hash || bundle->manifest.id != listing->id ||
      bundle->manifest.version != release->version || bundle->manifest.publisher != listing->publisher)
    return offer_refusal(
        "The bundle served for " + named + " is not the one the library's index lists, so it was not offered.",
        Code::not_indexed);

  const std::vector<std::string> asked = asked_permission_names(bundle->manifest);
  // Compared as sets, so the order and repeats in the listing do not matter, but one permission
  // more or less on either side refuses the bundle.
  const std::set<std::string> listed_set(release->permissions.begin(), release->permissions.end());
  if (listed_set != std::set<std::string>(asked.begin(), asked.end()))
    return offer_refusal("The library listed " + named + " as asking " +
                             joined_or_nothing({listed_set.begin(), listed_set.end()}) + ", and its bundle asks " +
                             joined_or_nothing(asked) + "; it was not offered.",
                         Code::not_indexed);

  auto pack = check_bundle_files(serialize_manifest(bundle->manifest), bundle->files, host.profile(), inspect);
  if (!pack) return offer_refusal(pack.error(), Code::manifest);
  auto offer = build_extension_offer(folder, host.profile(), host.desktop_checks(), *pack, bundle->content_hash);
  if (!offer) return offer_refusal(offer.error(), Code::manifest);
  offer->library_part = LibraryPart{std::string(text::trim_white_space(*key)), false, bytes->size()};

  // Comes after every check, so a refused bundle leaves no waiting file. The atomic write keeps a
  // half-written bundle from ever standing under its final name.
  const auto waiting = waiting_bundle_path(folder, bundle->content_hash);
  if (!waiting) return offer_refusal("The bundle's content hash cannot be read.", Code::tampered);
  if (auto kept = fs::write_file_atomic(*waiting, *bytes); !kept)
    return offer_refusal("This computer could not keep what the library said: " + kept.error().sentence(),
                         Code::unreachable);
  return std::move(*offer);
}

}  // namespace

std::optional<Release> first_usable_version(std::span<const Release> releases) {
  std::optional<Release> choice;
  for (const Release& release : releases) {
    if (!usable_release(release)) continue;
    if (!choice) {
      choice = release;
      continue;
    }
    const auto later = parse_version_triple(release.version);
    const auto chosen = parse_version_triple(choice->version);
    if (!later || !chosen || !(*chosen > *later)) choice = release;
  }
  return choice;
}

std::optional<Release> yanked_version(const std::optional<Release>& release) {
  if (release && release->status == "yanked") return release;
  return std::nullopt;
}

std::vector<std::string> asked_permission_names(const Manifest& manifest) {
  const Permissions& p = manifest.permissions;
  // Matched with `k_permission_keys` by position, so both must keep the same order and length; a
  // new permission needs its entry at the same index in each.
  const bool asked[] = {p.fs_read.has_value(),          p.fs_write.has_value(),         p.network_connect.has_value(),
                        p.process_spawn.has_value(),    p.events_subscribe.has_value(), p.brain_read.has_value(),
                        p.actions_register.has_value(), p.ui_panel.has_value(),         p.project_read.has_value()};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < k_permission_keys.size(); ++i)
    if (asked[i]) names.emplace_back(k_permission_keys[i]);
  return names;
}

// Accepts only "sha256:" followed by exactly 64 hex digits. As the digits become a file name, this
// also keeps separators and dots in a hash from leading out of the waiting folder.
std::optional<std::filesystem::path> waiting_bundle_path(const std::filesystem::path& extensions_folder,
                                                         std::string_view content_hash) {
  constexpr std::string_view prefix = "sha256:";
  if (!content_hash.starts_with(prefix)) return std::nullopt;
  const std::string_view hex = content_hash.substr(prefix.size());
  if (hex.size() != 64 || !hex_digits(hex)) return std::nullopt;
  return extensions_folder / ".library" / "waiting" / (std::string(hex) + ".mvx");
}

// The missing config is checked first because the on/off lookup needs its default. Both refusals
// return before any request and without an event; only those from `offer_from_library` are
// reported.
std::expected<ExtensionOffer, LibraryError> fetch_and_install_from_library(
    ExtensionHost& host, const std::optional<LibraryConfig>& config, std::string_view id,
    const std::optional<std::string>& version, const ComponentInspector& inspect, const Clock& clock) {
  if (!config) return offer_refusal("This host has no library.", Code::library_off);
  if (!library_is_on(host.extensions_folder(), config->on_by_default))
    return offer_refusal("The library is off: turn it on in the extension settings. Nothing was asked of anyone.",
                         Code::library_off);
  auto offer = offer_from_library(host, config, id, version, inspect, clock);
  if (!offer) report_library_refused(host, "installing " + std::string(id), offer.error(), clock);
  return offer;
}

// Posts the refusal as an event and also returns a sentence for the caller to show, beginning, for
// example, "notes was not rolled back: ".
std::string library_note(ExtensionHost& host, std::string_view id, std::string_view version,
                         const LibraryError& refusal, const Clock& clock) {
  report_library_refused(host, "going back to " + std::string(id) + " " + std::string(version), refusal, clock);
  return std::string(id) + " was not rolled back: " + install_error_text(refusal);
}

}  // namespace morvik::extensions
