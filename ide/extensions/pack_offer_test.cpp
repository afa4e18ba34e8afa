/*
 * Drives offer_pack and sweep_offer_files against a real store, host and inbox in a temporary
 * folder, and judges them by the cards returned, the files left under `.staged` and the wording of
 * refusals. Tests build an OfferRig and rewrite its pack folder between offers, so one extension
 * passes through new, identical, altered, newer and older packs. Installing goes through
 * approved_offer_installer, with an ExtensionOffer filled from the card's payload, since an offer
 * by itself changes nothing installed. The steps of the first test lean on each other: the
 * question asked depends on the version the earlier steps left installed.
 */
#include "ide/extensions/pack_offer.hpp"

#include <gtest/gtest.h>

#include "extensions-host/host_test_support.hpp"
#include "extensions-model/install/installed.hpp"
#include "ide/extensions/store_offers.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/offer_payload.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace pack_offer_test {

namespace ext = morvik::extensions;
using morvik::testing::read_file;
using morvik::testing::write_file;

// `permissions` is spliced in as raw JSON, so a caller passes a whole object. The assets name
// notes/readme.txt alone, which is what makes unused.txt a file the check leaves out.
std::string notes_manifest(const std::string& version, const std::string& permissions = "{}") {
  return R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":")" + version +
         R"(","ide_api":"^0.1","kind":["pack"],"permissions":)" + permissions +
         R"(,"contributes":{},"assets":["notes/readme.txt"],"description":"Notes beside the code."})";
}

// A store with a host and an inbox in a temporary data folder, and a pack folder of Notes.
struct OfferRig {
  OfferRig() {
    store->data_folder = dir / "data";
    store->folder = dir / "data" / "extensions";
    // The host is built from store->folder, so the folder has to be set before this line.
    store->extension_host.set(std::make_shared<DesktopExtensionHost>(store->folder, LibrarySettings{}, services));
    write_pack("1.0.0");
  }
  void write_pack(const std::string& version, const std::string& permissions = "{}") {
    write_file(pack / "manifest.json", notes_manifest(version, permissions));
    write_file(pack / "notes" / "readme.txt", "notes " + version);
    write_file(pack / "unused.txt", "not taken");
  }
  // The reference is good only while the card's payload lives. A payload of another kind makes
  // std::get throw, which fails the test.
  const InstallOffer& offer_of(const Stored& card) { return std::get<InstallOffer>(*card.payload); }

  // Declared first because `pack` and `inbox` take their paths from it in their initialisers;
  // members are destroyed in reverse, so the folder also outlasts the store and the inbox.
  morvik::testing::TempDir dir;
  std::filesystem::path pack = dir / "Notes pack";
  std::shared_ptr<ext::testing::RecordingServices> services = std::make_shared<ext::testing::RecordingServices>();
  std::shared_ptr<ExtensionsStore> store = std::make_shared<ExtensionsStore>();
  std::shared_ptr<InboxStore> inbox = load_inbox(dir / "data" / "inbox.jsonl");
};

TEST(OfferPack, AFolderPackBecomesAnInstallCardWithWhatWasCheckedKeptAside) {
  OfferRig rig;
  const auto card = offer_pack(*rig.store, *rig.inbox, rig.pack.string());
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->kind, "install");
  EXPECT_EQ(card->rank, 7u);
  EXPECT_EQ(card->from_label, "Extension library");
  EXPECT_EQ(card->about, "Notes");
  EXPECT_EQ(card->question, "Install Notes 1.0.0 from morvik?");
  EXPECT_EQ(card->detail, "Notes beside the code.");
  const InstallOffer& offer = rig.offer_of(*card);
  // No `replaces` marks a first install; the offers further down carry the installed version here.
  EXPECT_EQ(offer.replaces, std::nullopt);
  EXPECT_EQ(offer.changed, std::vector<std::string>{});
  EXPECT_EQ(offer.manifest.version, "1.0.0");
  // The card carries a content hash and no path; the staged folder is worked out from the hash.
  const auto staged = *ext::staged_content_path(rig.store->folder, offer.content_hash);
  EXPECT_EQ(read_file(staged / "manifest.json"), notes_manifest("1.0.0"));
  EXPECT_EQ(read_file(staged / "notes" / "readme.txt"), "notes 1.0.0");
  EXPECT_FALSE(std::filesystem::exists(staged / "unused.txt")) << "only what the check took is kept";
  // Finding the id in the file shows the card was written to disk and is not merely held in
  // memory.
  EXPECT_NE(read_file(rig.dir / "data" / "inbox.jsonl").find(card->id), std::string::npos);

  // Again: the same staged folder afresh, the next card id.
  const auto again = offer_pack(*rig.store, *rig.inbox, rig.pack.string());
  ASSERT_TRUE(again);
  EXPECT_EQ(card_id_number(again->id), card_id_number(card->id) + 1);

  // Approved as the card's offer, it installs; a newer pack then offers an update.
  ext::ExtensionOffer approved;
  // The manifest and the content hash are the two fields carried over from the card; the rest of
  // the offer keeps its defaults.
  approved.manifest = offer.manifest;
  approved.content_hash = offer.content_hash;
  const auto installed = approved_offer_installer(rig.store)(approved);
  ASSERT_TRUE(installed) << installed.error();

  // The very pack installed is not offered again, and nothing of it is kept aside.
  const std::size_t cards = rig.inbox->cards.lock().value()->size();
  const auto same = offer_pack(*rig.store, *rig.inbox, rig.pack.string());
  // The message is evaluated only when the assertion fails, which is when `same` holds a card and
  // may be dereferenced.
  ASSERT_FALSE(same) << same->question;
  EXPECT_EQ(same.error(), "Notes 1.0.0 is already installed.");
  EXPECT_EQ(rig.inbox->cards.lock().value()->size(), cards);
  // The whole folder is looked for, so neither the installed offer's copy nor one from the refused
  // offer may remain.
  EXPECT_FALSE(std::filesystem::exists(rig.store->folder / ".staged"));
  // Its version with other files is offered as what it is, and replaces the installed files.
  write_file(rig.pack / "notes" / "readme.txt", "notes 1.0.0, corrected");
  const auto replace = offer_pack(*rig.store, *rig.inbox, rig.pack.string());
  ASSERT_TRUE(replace) << replace.error();
  EXPECT_EQ(replace->question, "Replace Notes 1.0.0 with this pack, the same version with other files?");
  EXPECT_EQ(rig.offer_of(*replace).replaces, "1.0.0");
  // The manifest text has not changed, so the first offer's manifest still fits and only the hash
  // is renewed: 1.0.0 replaces 1.0.0, told apart by content.
  approved.content_hash = rig.offer_of(*replace).content_hash;
  const auto replaced = approved_offer_installer(rig.store)(approved);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(read_file(rig.store->folder / "morvik.notes" / "files" / "notes" / "readme.txt"), "notes 1.0.0, corrected");

  // Besides raising the version this rewrites the readme, so the corrected text from the step
  // before is gone from the pack.
  rig.write_pack("1.1.0", R"({"project:read":{"why":"to read the notes"}})");
  const auto update = offer_pack(*rig.store, *rig.inbox, rig.pack.string());
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update->question, "Update Notes from 1.0.0 to 1.1.0?");
  EXPECT_EQ(rig.offer_of(*update).replaces, "1.0.0");
  // The line joins the permission's name and its `why`; it appears because the installed 1.0.0
  // asks for no permission.
  EXPECT_EQ(rig.offer_of(*update).changed, std::vector<std::string>{"Now asks project:read: to read the notes"});

  // Installed, the newer version is not "updated" to an older pack: that pack is offered as a step back.
  rig.write_pack("1.1.0");
  // The update offered above was not approved, so 1.0.0 is still installed here and this too is an
  // update, now without a permission.
  const auto plain_update = offer_pack(*rig.store, *rig.inbox, rig.pack.string());
  ASSERT_TRUE(plain_update) << plain_update.error();
  ext::ExtensionOffer newer;
  newer.manifest = rig.offer_of(*plain_update).manifest;
  newer.content_hash = rig.offer_of(*plain_update).content_hash;
  const auto updated = approved_offer_installer(rig.store)(newer);
  ASSERT_TRUE(updated) << updated.error();
  rig.write_pack("1.0.0");
  const auto older = offer_pack(*rig.store, *rig.inbox, rig.pack.string());
  ASSERT_TRUE(older) << older.error();
  EXPECT_EQ(older->question, "Go back from Notes 1.1.0 to the older 1.0.0?");
}

TEST(OfferPack, ArchivesAreOfferedLikeFoldersAndRefusalsKeepNothing) {
  OfferRig rig;
  // With `-C` and `.` the archive's entries are relative to the pack folder, unused.txt among
  // them. The equal hashes below show that the content hash depends on what the check takes and
  // not on the container.
  auto tar = platform::spawn(
      {.program = "tar", .args = {"-czf", (rig.dir / "notes.tgz").string(), "-C", rig.pack.string(), "."}});
  ASSERT_TRUE(tar);
  // A wait that fails becomes -1, so it cannot pass for a clean exit of tar.
  ASSERT_EQ(tar->wait().value_or(-1), 0);
  const auto folder_card = offer_pack(*rig.store, *rig.inbox, rig.pack.string());
  const auto archive_card = offer_pack(*rig.store, *rig.inbox, (rig.dir / "notes.tgz").string());
  ASSERT_TRUE(archive_card) << archive_card.error();
  EXPECT_EQ(rig.offer_of(*archive_card).content_hash, rig.offer_of(*folder_card).content_hash);

  // A fresh rig, because the first already holds cards and staged files that would spoil the
  // checks for nothing kept.
  OfferRig bare;
  const std::string nothing = (bare.dir / "nothing here").string();
  EXPECT_EQ(offer_pack(*bare.store, *bare.inbox, nothing).error(),
            nothing + " is not a folder or a file on this computer.");
  write_file(bare.dir / "Notes.Zip", "zip");
  // The ending is matched whatever its case, and the sentence shows the file name in lower case:
  // Notes.Zip is reported as notes.zip.
  EXPECT_EQ(offer_pack(*bare.store, *bare.inbox, (bare.dir / "Notes.Zip").string()).error(),
            "notes.zip is a .zip, which is not read: choose the pack's folder, or a .tar or .tar.gz of it.");
  write_file(bare.pack / "manifest.json", "{");
  EXPECT_FALSE(offer_pack(*bare.store, *bare.inbox, bare.pack.string()));
  EXPECT_FALSE(std::filesystem::exists(bare.store->folder / ".staged"));
  EXPECT_EQ(bare.inbox->cards.lock().value()->size(), 0u);

  // This store has an error and no host. The pack passed is still the one with the broken
  // manifest, so getting the host's sentence shows that the host is asked for before the pack is
  // judged.
  ExtensionsStore hostless;
  hostless.extension_host_error.set("The library's key is not a minisign public key.");
  EXPECT_EQ(offer_pack(hostless, *bare.inbox, bare.pack.string()).error(),
            "Extensions aren't running: The library's key is not a minisign public key. See Settings \u203a "
            "Extensions.");
}

TEST(SweepOfferFiles, KeepsOnlyThePacksOfUnansweredCardsAndNoWaitingBundle) {
  OfferRig rig;
  const auto card = offer_pack(*rig.store, *rig.inbox, rig.pack.string());
  ASSERT_TRUE(card);
  const auto staged = *ext::staged_content_path(rig.store->folder, rig.offer_of(*card).content_hash);
  // Three leftovers are planted: a folder named like a content hash that no card holds, one whose
  // name is no hash at all, and a waiting bundle.
  write_file(rig.store->folder / ".staged" / std::string(64, 'b') / "manifest.json", "{}");
  write_file(rig.store->folder / ".staged" / ".x.1.incoming" / "manifest.json", "{}");
  write_file(rig.store->folder / ".library" / "waiting" / (std::string(64, 'c') + ".mvx"), "bundle");
  EXPECT_EQ(open_install_offers(*rig.inbox), std::vector<std::string>{rig.offer_of(*card).content_hash});

  sweep_offer_files(rig.store->folder, open_install_offers(*rig.inbox));
  EXPECT_TRUE(std::filesystem::exists(staged / "manifest.json"));
  EXPECT_FALSE(std::filesystem::exists(rig.store->folder / ".staged" / std::string(64, 'b')));
  EXPECT_FALSE(std::filesystem::exists(rig.store->folder / ".staged" / ".x.1.incoming"));
  EXPECT_TRUE(std::filesystem::is_empty(rig.store->folder / ".library" / "waiting"));

  // The sweep goes by the list it is given and not by the inbox: with an empty list the pack of
  // the still unanswered card goes too, and `.staged`, now empty, with it.
  sweep_offer_files(rig.store->folder, {});
  EXPECT_FALSE(std::filesystem::exists(rig.store->folder / ".staged"));
}

}  // namespace pack_offer_test
}  // namespace morvik::ide
