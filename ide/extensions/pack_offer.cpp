/*
 * Turns a pack, given as a folder or a single file, into an inbox card that asks the person
 * whether to install it, and keeps the checked content on disk until the answer. `offer_pack`
 * checks the pack, builds the offer, sets the content aside and only then pushes the card,
 * returning the first failure as a sentence. The content hash ties card and files together:
 * `open_install_offers` collects the hashes that unanswered cards hold, and `sweep_offer_files`
 * removes staged content that is not among them.
 */
#include "ide/extensions/pack_offer.hpp"

#include <system_error>

#include "common/fs/own_folder.hpp"
#include "extensions-host/extension_install.hpp"
#include "extensions-host/wasm/component_inspect.hpp"
#include "extensions-model/install/installed.hpp"
#include "extensions-model/install/offer.hpp"
#include "extensions-model/install/pack_files.hpp"
#include "extensions-model/validation/pack_check.hpp"
#include "extensions-model/validation/versions.hpp"
#include "ide/extensions/connector_catalog.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/offer_payload.hpp"
#include "platform/tree_removal.hpp"

namespace morvik::ide {

namespace ext = morvik::extensions;

namespace {

// The card's question: an install, an update from the version installed, a step back to an older
// version (not an "update" from 1.1.0 to 1.0.0), or, for a pack of the version installed whose
// files differ, their replacement (an update "from 1.0.0 to 1.0.0" asks nothing a person can weigh).
std::string offer_question(const ext::ExtensionOffer& offer) {
  const ext::Manifest& m = offer.manifest;
  if (!offer.installed_version) return "Install " + m.name + " " + m.version + " from " + m.publisher + "?";
  // Equal versions reach this point only with different content, since `offer_pack` turns away the
  // very pack installed before it asks for a question.
  if (*offer.installed_version == m.version)
    return "Replace " + m.name + " " + m.version + " with this pack, the same version with other files?";
  // Compared as numbers, because as text 1.10.0 would come before 1.9.0. If either version does
  // not parse, the question falls back to a plain update.
  const auto installed = ext::parse_version_triple(*offer.installed_version);
  const auto offered = ext::parse_version_triple(m.version);
  if (installed && offered && *offered < *installed)
    return "Go back from " + m.name + " " + *offer.installed_version + " to the older " + m.version + "?";
  return "Update " + m.name + " from " + *offer.installed_version + " to " + m.version + "?";
}

}  // namespace

std::expected<Stored, std::string> offer_pack(ExtensionsStore& store, InboxStore& inbox, std::string_view path,
                                              const Clock& clock) {
  auto host = running_extension_host(&store);
  if (!host) return std::unexpected(host.error());
  const std::filesystem::path where{std::string(path)};
  std::error_code error;
  // With the error code a missing path does not throw: its status is neither folder nor file, so
  // it ends in the sentence of the last branch.
  const auto status = std::filesystem::status(where, error);
  ext::PackSource source;
  if (std::filesystem::is_directory(status)) {
    source = where;
  } else if (std::filesystem::is_regular_file(status)) {
    auto files = ext::read_pack_files(where);
    if (!files) return std::unexpected(files.error());
    source = std::move(*files);
  } else {
    return std::unexpected(std::string(path) + " is not a folder or a file on this computer.");
  }
  const auto& desktop = **host;
  auto pack = ext::component_check(source, desktop.profile(), wasm::component::inspect_component);
  if (!pack) return std::unexpected(pack.error());
  auto offer = ext::build_extension_offer(desktop.extensions_folder(), desktop.profile(), desktop.desktop_checks(),
                                          *pack, pack->pack_hash);
  if (!offer) return std::unexpected(offer.error());
  // The very pack installed already: there is nothing to offer, and nothing is kept aside for it.
  if (offer->installed_version == offer->manifest.version && offer->installed_content_hash == offer->content_hash)
    return std::unexpected(offer->manifest.name + " " + offer->manifest.version + " is already installed.");
  const auto staging = ext::staged_content_path(desktop.extensions_folder(), pack->pack_hash);
  if (!staging) return std::unexpected(std::string("That is not a pack's content hash."));
  // Content is kept before the card exists, since the card may be answered as soon as it is in the
  // inbox.
  if (auto kept = ext::keep_pack_aside(*staging, *pack); !kept) return std::unexpected(kept.error());

  const ext::Manifest& manifest = offer->manifest;
  // `manifest` refers into `offer`, so the card gets copies, and `offer` must stay intact for the
  // question and the inbox line below.
  InstallOffer shown{manifest, offer->content_hash, {}, offer->installed_version, offer->changes_in_words};
  for (const auto& ask : offer->asks) shown.permissions.push_back({ask.permission, ask.scope, ask.why});
  Stored card;
  // `fetch_add` gives the number before the increment: at 7 the card becomes "q7" and the next one
  // "q8". Being one atomic step, it gives two offers made at once different ids.
  card.id = "q" + std::to_string(inbox.next_number.fetch_add(1));
  card.kind = "install";
  card.rank = card_rank("install");
  card.from_label = "Extension library";
  card.about = manifest.name;
  card.question = offer_question(*offer);
  card.detail = manifest.description;
  card.payload = std::move(shown);
  card.asked_at = now_secs(clock);
  auto pushed = push_inbox_card(
      inbox, std::move(card),
      "The extension library asked to install " + manifest.name + " (" + manifest.id + " " + manifest.version + ").");
  // Without a card nothing refers to the staged content, so it is dropped at once.
  if (!pushed) ext::discard_staged_pack(desktop.extensions_folder(), pack->pack_hash);
  return pushed;
}

std::vector<std::string> open_install_offers(InboxStore& inbox) {
  std::vector<std::string> hashes;
  const auto cards = inbox.cards.lock();
  if (!cards) return hashes;
  for (const Stored& card : **cards) {
    // An answered card no longer needs its files, and a card without a payload names none.
    if (card.answer || !card.payload) continue;
    if (const auto* install = std::get_if<InstallOffer>(&*card.payload)) hashes.push_back(install->content_hash);
  }
  return hashes;
}

void sweep_offer_files(const std::filesystem::path& extensions_folder, const std::vector<std::string>& open_offers) {
  std::vector<std::filesystem::path> kept;
  // A hash that gives no staging path protects nothing and is passed over.
  for (const auto& hash : open_offers)
    if (auto path = ext::staged_content_path(extensions_folder, hash)) kept.push_back(std::move(*path));
  // A folder that cannot be listed counts as empty, so a first start, with nothing staged yet, has
  // nothing to remove.
  const auto staged = extensions_folder / ".staged";
  // Nothing is listed or removed through a link in the data folder.
  for (const fs::FolderEntry& entry : fs::list_folder(staged).value_or(std::vector<fs::FolderEntry>()))
    if (std::find(kept.begin(), kept.end(), staged / entry.name) == kept.end())
      (void)platform::remove_tree(staged / entry.name);
  (void)fs::remove_entry(staged);  // only when it is empty
  // Unlike the staged packs, everything in here goes, whatever offers are open.
  const auto waiting = extensions_folder / ".library" / "waiting";
  for (const fs::FolderEntry& entry : fs::list_folder(waiting).value_or(std::vector<fs::FolderEntry>()))
    (void)platform::remove_tree(waiting / entry.name);
}

}  // namespace morvik::ide
