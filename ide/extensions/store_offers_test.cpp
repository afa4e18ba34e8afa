/*
 * Runs the store's offers and the installed list against a library served by the test itself, with
 * signed bundles and a host working in a temporary folder. Each test builds its own rig, so no
 * offer, install or event count carries over; only the two signing keys are shared. A test makes
 * an offer first, since approving and declining act on a held one, and the list tests then approve
 * it to have an extension to switch. Refusals are compared as whole sentences, so a change of
 * wording fails here.
 */
#include "ide/extensions/store_offers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "extensions-host/fetch.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/library_install.hpp"
#include "extensions-host/library_test_support.hpp"
#include "extensions-host/wasm/fixtures_test_support.hpp"
#include "extensions-model/install/enrolled.hpp"
#include "extensions-model/library/bundle.hpp"
#include "extensions-model/library/bundle_test_support.hpp"
#include "ide/extensions/extension_list.hpp"
#include "ide/state/events.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace store_offers_test {

namespace ext = morvik::extensions;

// Signs the index, while the publisher's key below signs the bundle's members. With two keys,
// checking either against the wrong one shows up as a failed signature. Each is built once, on
// first use.
const ext::testing::MinisignCli& signing_library() {
  static const ext::testing::MinisignCli k;
  return k;
}
const ext::testing::MinisignCli& signing_publisher() {
  static const ext::testing::MinisignCli k;
  return k;
}

// A store over a library on this computer that lists Notes 1.0.0 (a bundle of `files`), and a host
// that reaches it.
struct StoreRig {
  // The order matters: the index quotes the bundle's hash and size, so the bundle is made first,
  // and the host comes last because it is given the folder, the library's address and the
  // services.
  explicit StoreRig(const std::map<std::string, std::string>& files = {
                        {"manifest.json", ext::testing::bundle_manifest()}, {"readme.txt", "notes"}}) {
    services->on_fetch = [](ext::FetchRequest request) { return ext::fetch_url(std::move(request)); };
    bundle = ext::testing::gzip(ext::testing::tar_archive(ext::testing::signed_members(signing_publisher(), files)));
    // Read back with the program's own bundle reader, so the index, the table's key and the
    // waiting path all rest on one hash.
    content_hash =
        ext::read_bundle(bundle, signing_publisher().public_key(), ext::built_in_host_profile())->content_hash;
    // With a single version listed, asking for no version and asking for 1.0.0 lead to the same
    // bundle.
    const std::string index =
        R"({"library":"morvik","counter":1,"issued":1,"expires":4000000000,"publishers":[{"id":"morvik","name":"Morvik","key":")" +
        signing_publisher().public_key() +
        R"(","status":"current"}],"revoked":{"keys":[],"bundles":[]},"extensions":[{"id":"morvik.notes","name":"Notes","publisher":"morvik","versions":[{"version":"1.0.0","file":"morvik.notes-1.0.0.mvx","contentHash":")" +
        content_hash + R"(","size":)" + std::to_string(bundle.size()) +
        R"(,"ideApi":"^0.1","permissions":[],"status":"current","note":""}]}]})";
    library.serve("/extensions/index.json", ext::testing::served_index(signing_library(), index));
    library.serve("/extensions/bundles/morvik.notes-1.0.0.mvx", bundle);
    store->folder = dir / "extensions";
    store->emitter = std::make_shared<Emitter>();
    // The listener points into this rig, which must therefore stay where it was built; the atomic
    // member already rules out copying or moving it.
    store->emitter->listen("extensions-changed", [this](std::string_view, std::string_view) { ++changed; });
    LibrarySettings settings{"morvik", library.base(), signing_library().public_key(), ""};
    store->extension_host.set(std::make_shared<DesktopExtensionHost>(store->folder, settings, services));
  }
  std::filesystem::path waiting() const { return *ext::waiting_bundle_path(store->folder, content_hash); }
  std::size_t held() { return store->held_offers.lock().value()->size(); }

  // Declared first and so destroyed last, which keeps the folder until the other members are gone.
  morvik::testing::TempDir dir;
  ext::testing::Library library;
  std::shared_ptr<ext::testing::RecordingServices> services = std::make_shared<ext::testing::RecordingServices>();
  std::shared_ptr<ExtensionsStore> store = std::make_shared<ExtensionsStore>();
  std::string bundle;
  std::string content_hash;
  std::atomic<int> changed{0};
};

// Written out again because the program's constant is private to its own source file.
const std::string k_not_held =
    "That offer is no longer held (it was answered already, or the IDE restarted). Choose it in the store again.";

TEST(StoreOffers, AnOfferIsHeldOnceShownWholeAndInstalledByTheFirstApprovalOnly) {
  StoreRig rig;
  const auto offer = make_store_offer(*rig.store, "morvik.notes", std::nullopt);
  ASSERT_TRUE(offer) << offer.error();
  // Both requests give the same content hash, so the second writes over the first and the table
  // keeps one entry.
  ASSERT_TRUE(make_store_offer(*rig.store, "morvik.notes", "1.0.0"));
  EXPECT_EQ(rig.held(), 1u) << "the same offer twice is held once";
  const std::string shown = store_offer_json(*offer);
  EXPECT_TRUE(shown.starts_with(R"({"manifest":{"id":"morvik.notes","name":"Notes")")) << shown;
  // Checks the order of the keys as well as their values: an empty `replaces` or `withdrawn`
  // appears as null, not as a missing key.
  EXPECT_NE(shown.find(R"(,"contentHash":")" + rig.content_hash +
                       R"(","permissions":[],"replaces":null,"changed":[],)"
                       R"("fromLibrary":{"publisherKey":")" +
                       signing_publisher().public_key() + R"(","size":)" + std::to_string(rig.bundle.size()) +
                       R"(,"withdrawn":null},"signals":[]})"),
            std::string::npos)
      << shown;

  const auto first = approve_store_offer(*rig.store, rig.content_hash);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "Installed Notes 1.0.0. It asks to be allowed nothing. From the library.");
  EXPECT_EQ(morvik::testing::read_file(rig.store->folder / "morvik.notes" / "files" / "readme.txt"), "notes");
  const auto second = approve_store_offer(*rig.store, rig.content_hash);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), k_not_held);
  // Making the two offers sent nothing; the approval that installed and the one that was refused
  // sent one event each, 1 + 1 = 2.
  EXPECT_EQ(rig.changed.load(), 2) << "both answers say the extensions changed";
  EXPECT_EQ(rig.held(), 0u);
}

TEST(StoreOffers, DecliningDeletesTheWaitingBundleAndAnswersAnOfferOnce) {
  StoreRig rig;
  ASSERT_TRUE(make_store_offer(*rig.store, "morvik.notes", std::nullopt));
  ASSERT_TRUE(std::filesystem::exists(rig.waiting()));
  EXPECT_TRUE(decline_store_offer(*rig.store, rig.content_hash));
  EXPECT_FALSE(std::filesystem::exists(rig.waiting()));
  EXPECT_TRUE(decline_store_offer(*rig.store, rig.content_hash)) << "declining twice is no failure";
  EXPECT_TRUE(decline_store_offer(*rig.store, "sha256:" + std::string(64, '0')));
  // Declining took the entry out, so a later approval has nothing to install, which the folder
  // check below confirms.
  EXPECT_EQ(approve_store_offer(*rig.store, rig.content_hash).error(), k_not_held);
  EXPECT_FALSE(std::filesystem::exists(rig.store->folder / "morvik.notes"));
  EXPECT_EQ(make_store_offer(*rig.store, "morvik.other", std::nullopt).error(),
            "morvik.other is not in the library. (not-indexed)");
}

// A program from the library is held to the pack rules as one from this computer is: its component
// must be one this host can run.
TEST(StoreOffers, ALibraryProgramIsOfferedOnlyWhenItsComponentIsOneThisHostRuns) {
  // A valid module that exports a function but is no component, so the refusal concerns the kind
  // of binary and not a damaged file.
  const auto core = wasm::testing::wat("(module (func (export \"f\")))");
  StoreRig rig({{"manifest.json",
                 R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)"
                 R"("kind":["program"],"entry":"main.wasm","permissions":{},"contributes":{}})"},
                {"main.wasm", std::string(core.begin(), core.end())}});
  EXPECT_EQ(make_store_offer(*rig.store, "morvik.notes", std::nullopt).error(),
            "Notes's program main.wasm was refused: it is a core WebAssembly module, not a component; make it one "
            "against the extension interface. (manifest)");
  // The refusal returns before the offer would be put in the table.
  EXPECT_EQ(rig.held(), 0u);
}

TEST(StoreOffers, WithoutAHostTheLibraryIsNotAskedAndAnApprovalStillConsumesTheOffer) {
  const std::string no_host =
      "The extension host is not running, so the library cannot be used. The extensions already installed still work.";
  StoreRig rig;
  ASSERT_TRUE(make_store_offer(*rig.store, "morvik.notes", std::nullopt));
  // Has neither a host nor an emitter. It shares the rig's folder, so a bundle deleted through it
  // would show in the check below.
  ExtensionsStore bare;
  bare.folder = rig.store->folder;
  EXPECT_EQ(make_store_offer(bare, "morvik.notes", std::nullopt).error(), no_host);
  (*bare.held_offers.lock())->emplace(rig.content_hash, rig.store->held_offers.lock().value()->at(rig.content_hash));
  // The first approval takes the offer and then finds no host; the second finds the table empty.
  // This pair of errors pins down that the offer is taken out first.
  EXPECT_EQ(approve_store_offer(bare, rig.content_hash).error(), no_host);
  EXPECT_EQ(approve_store_offer(bare, rig.content_hash).error(), k_not_held);
  EXPECT_TRUE(std::filesystem::exists(rig.waiting())) << "the waiting bundle stays";
  EXPECT_EQ(roll_back_store_extension(bare, "morvik.notes").error(), no_host);
  // Here a host is running and refuses the rollback, and that answer still sends one event, unlike
  // the rollback above that found no host.
  const int changed = rig.changed.load();
  EXPECT_EQ(roll_back_store_extension(*rig.store, "morvik.notes").error(), "morvik.notes is not installed.");
  EXPECT_EQ(rig.changed.load(), changed + 1);
}

TEST(ExtensionsList, ListsTheInstalledAndTurnsThemOffAndOnKeepingTheirGrants) {
  StoreRig rig;
  EXPECT_EQ(extensions_list_json(*rig.store), "[]");
  ASSERT_TRUE(make_store_offer(*rig.store, "morvik.notes", std::nullopt));
  ASSERT_TRUE(approve_store_offer(*rig.store, rig.content_hash));
  const std::filesystem::path choices = rig.store->folder / "morvik.notes" / "choices.json";
  // Kept as raw text, so that switching off and on again can be compared with it to the byte.
  const std::string before = morvik::testing::read_file(choices);

  const std::string listed = extensions_list_json(*rig.store);
  EXPECT_TRUE(listed.starts_with(R"([{"manifest":{"id":"morvik.notes","name":"Notes")")) << listed;
  EXPECT_NE(listed.find(R"("choices":{"enabled":true,"granted":{},)"), std::string::npos) << listed;
  EXPECT_TRUE(listed.ends_with(R"(,"enrolled":[],"waits":[],"program":null}])")) << listed;
  // The skills its pack added to a repository are listed with it.
  ASSERT_TRUE(ext::write_enrolled_skills(
      rig.store->folder, "morvik.notes",
      {{"/work/r", "review", ".agents/skills/review", "sha256:" + std::string(64, 'a'), 9}}));
  EXPECT_NE(extensions_list_json(*rig.store)
                .find(R"("enrolled":[{"repository":"/work/r","skill":"review","folder":".agents/skills/review",)"),
            std::string::npos);
  ASSERT_TRUE(ext::write_enrolled_skills(rig.store->folder, "morvik.notes", {}));

  const auto off = set_extension_enabled(*rig.store, "morvik.notes", false);
  ASSERT_TRUE(off) << off.error();
  EXPECT_NE(off->find(R"("choices":{"enabled":false,"granted":{},)"), std::string::npos) << *off;
  const auto on = set_extension_enabled(*rig.store, "morvik.notes", true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_EQ(morvik::testing::read_file(choices), before) << "on again is the choices as they were";
  // A copy, so its size can still be compared with a fresh count after the refused change at the
  // end.
  const auto events = rig.services->calls().events;
  // Guards the indexing below: with fewer than two events, size() - 2 would wrap round to a huge
  // unsigned number. Counting from the end leaves aside whatever was recorded before the two
  // switches.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].summary, "Notes (morvik.notes) was turned off.");
  EXPECT_EQ(events[events.size() - 2].kind, "extension-disabled");
  EXPECT_EQ(events.back().summary, "Notes (morvik.notes) was turned on.");
  EXPECT_EQ(events.back().by, "Ada");

  EXPECT_EQ(set_extension_enabled(*rig.store, "morvik.none", true).error(), "morvik.none is not installed.");
  EXPECT_EQ(rig.services->calls().events.size(), events.size()) << "nothing is recorded for it";
}

TEST(ExtensionsList, AChangeOfOneExtensionWaitsForTheChangeOfItAlreadyUnderWay) {
  StoreRig rig;
  ASSERT_TRUE(make_store_offer(*rig.store, "morvik.notes", std::nullopt));
  ASSERT_TRUE(approve_store_offer(*rig.store, rig.content_hash));
  const auto host = *rig.store->extension_host.get();
  // One lock for each id, the same at every call, is what lets the test stand in for a change
  // under way simply by holding it.
  const auto lock = host->operation_lock("morvik.notes");
  EXPECT_EQ(host->operation_lock("morvik.notes"), lock);
  EXPECT_NE(host->operation_lock("morvik.other"), lock);

  std::unique_lock under_way(*lock);
  std::atomic<bool> done{false};
  std::thread off([&] {
    EXPECT_TRUE(set_extension_enabled(*rig.store, "morvik.notes", false));
    done = true;
  });
  // Gives the thread time to go ahead if nothing held it back. A longer sleep would change
  // nothing, since the thread waits for as long as the lock is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load()) << "the change went ahead beside the one under way";
  EXPECT_NE(morvik::testing::read_file(rig.store->folder / "morvik.notes" / "choices.json").find(R"("enabled": true)"),
            std::string::npos);
  // Released before the join: the thread is waiting for this lock, so joining first would never
  // return.
  under_way.unlock();
  off.join();
  EXPECT_TRUE(done.load());
  EXPECT_NE(morvik::testing::read_file(rig.store->folder / "morvik.notes" / "choices.json").find(R"("enabled": false)"),
            std::string::npos);
}

}  // namespace store_offers_test
}  // namespace morvik::ide
