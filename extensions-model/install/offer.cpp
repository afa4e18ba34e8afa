/*
 * Prepares what the person sees before approving a pack and makes sure that the pack is still the
 * one shown. build_extension_offer checks the manifest against the host and compares it with the
 * installed one, if any. check_pack_unchanged finds the staged folder by hash and hashes its
 * content again; offer_for_shown_pack runs that first and builds the offer only from a pack that
 * passed.
 */
#include "extensions-model/install/offer.hpp"

#include <algorithm>

#include "common/json/value.hpp"
#include "extensions-model/install/read_installed.hpp"

namespace morvik::extensions {

std::expected<ExtensionOffer, std::string> build_extension_offer(const std::filesystem::path& extensions_folder,
                                                                 const HostProfile& host, const Dialect& desktop,
                                                                 const CheckedPack& pack,
                                                                 std::string_view content_hash) {
  // The manifest goes through the checks as the value its own writers give.
  const json::Document value = serialize_manifest_value(pack.manifest);
  auto checked = validate_manifest(value.root(), host);
  if (!checked) return std::unexpected(join_distinct_names(checked.error()));
  // This is a reference into the checked result and is moved into the offer at the end, so
  // everything that reads the manifest has to come before that.
  Manifest& manifest = *checked;
  // The same condition and sentence as in record_installed_extension, so such a pack is turned
  // down before the person is asked to approve it.
  if (std::find(host.first_party.begin(), host.first_party.end(), manifest.publisher) == host.first_party.end())
    return std::unexpected(manifest.name + " is published by " + manifest.publisher +
                           "; only first-party extensions can be installed for now.");

  auto read = read_installed_extension(extensions_folder, manifest.id, host, desktop);
  // An installed extension that cannot be read is treated as not installed: the offer is still
  // made, without a list of changes in words or an installed version.
  const std::optional<InstalledExtension> installed = read ? std::move(*read) : std::nullopt;

  ExtensionOffer offer;
  offer.asks = manifest_permission_list(manifest.permissions);
  if (installed) {
    const auto old_asks = manifest_permission_list(installed->manifest.permissions);
    // Whole asks are compared here, so an ask that differs from every old one is listed as new
    // even if its permission was asked for before.
    for (const auto& ask : offer.asks) {
      if (std::find(old_asks.begin(), old_asks.end(), ask) == old_asks.end())
        offer.changes_in_words.push_back("Now asks " + ask.permission + ": " + ask.why);
    }
    // Here only the permission's name counts. One that is still asked for in another form is
    // already reported above and must not also appear as dropped.
    for (const auto& old : old_asks) {
      if (std::none_of(offer.asks.begin(), offer.asks.end(),
                       [&](const PermissionAsk& a) { return a.permission == old.permission; }))
        offer.changes_in_words.push_back("No longer asks " + old.permission + ".");
    }
    offer.installed_version = installed->manifest.version;
    offer.installed_content_hash = installed->choices.content_hash;
  }
  // A null pointer stands for no earlier manifest.
  offer.permission_changes = permission_changes(installed ? &installed->manifest : nullptr, manifest);
  offer.content_hash = std::string(content_hash);
  offer.manifest = std::move(manifest);
  return offer;
}

// There are three outcomes: a pack that is unchanged, an empty optional when nothing is staged
// under the hash, and an error when the check fails or the content now hashes differently.
std::expected<std::optional<ShownPack>, std::string> check_pack_unchanged(
    const std::filesystem::path& extensions_folder, const HostProfile& host, const ComponentInspector& inspect,
    std::string_view content_hash) {
  const auto folder = staged_content_path(extensions_folder, content_hash);
  std::error_code ec;
  // A malformed hash and a missing folder give the same answer. The error code keeps the directory
  // test from throwing.
  if (!folder || !std::filesystem::is_directory(*folder, ec)) return std::nullopt;
  auto pack = component_check(*folder, host, inspect);
  if (!pack) return std::unexpected(pack.error());
  // The hashes are compared as text, so letter case counts: a hash that finds its folder still
  // fails here if its digits are written differently from the computed ones.
  if (pack->pack_hash != content_hash)
    return std::unexpected(
        "The pack changed after it was shown to you, so nothing was installed. Choose it again to see what it is now.");
  return ShownPack{std::move(*pack), *folder};
}

std::expected<ExtensionOffer, std::string> offer_for_shown_pack(const std::filesystem::path& extensions_folder,
                                                                const HostProfile& host, const Dialect& desktop,
                                                                const ComponentInspector& inspect,
                                                                std::string_view content_hash) {
  auto shown = check_pack_unchanged(extensions_folder, host, inspect, content_hash);
  if (!shown) return std::unexpected(shown.error());
  // The check itself worked but found nothing staged, which gets its own sentence because choosing
  // the pack again solves it.
  if (!*shown)
    return std::unexpected(
        "What was shown is no longer kept aside (it was answered already, or cleared when the IDE opened). Choose it "
        "again.");
  // By now the computed hash equals the one passed in, so the offer carries the hash of the
  // content just checked.
  return build_extension_offer(extensions_folder, host, desktop, (*shown)->pack, (*shown)->pack.pack_hash);
}

}  // namespace morvik::extensions
