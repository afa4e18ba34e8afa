/*
 * Checks the three entry points against extensions written to a fixture host's folder, so loading
 * from disk is exercised along with the rules. The offer and auto-update tests run tables of
 * cases, with a new rig for each case so that one case's installed extension is not carried into
 * the next. The store scan instead uses one rig and one signed index, and changes only the trusted
 * key between its checks. The auto-update test passes in its own install function, which records
 * the call or fails the test, so no bundle is needed.
 */
#include "extensions-host/library_offers.hpp"

#include <gtest/gtest.h>

#include "extensions-host/host_test_support.hpp"
#include "extensions-model/library/bundle_test_support.hpp"
#include "extensions-model/library/kept.hpp"

namespace morvik::extensions {
namespace library_offers_test {

// The arguments are spliced in unescaped, so `permissions` must itself be a JSON object. The name
// is always "Notes", which is why the expected sentences of the auto-update test begin with it.
std::string manifest_text(const std::string& id, const std::string& version, const std::string& permissions = "{}") {
  return R"({"id":")" + id + R"(","name":"Notes","publisher":"morvik","version":")" + version +
         R"(","ide_api":"^0.1","kind":["pack"],"permissions":)" + permissions + R"(,"contributes":{}})";
}

struct Rig {
  // Writes the two files directly instead of going through an install step, so a test can set up a
  // switched-off extension or one already holding permissions. `contentHash` is fixed text, not
  // computed from the manifest written beside it.
  void install(const std::string& id, const std::string& version, bool enabled = true,
               const std::string& permissions = "{}") {
    const auto folder = fixture.host->extensions_folder() / id;
    morvik::testing::write_file(folder / "manifest.json", manifest_text(id, version, permissions));
    morvik::testing::write_file(folder / "choices.json", std::string(R"({"enabled":)") + (enabled ? "true" : "false") +
                                                             R"(,"granted":{},"grantedAt":0,"grantedBy":"Ada",)"
                                                             R"("contentHash":"sha256:)" +
                                                             std::string(64, '1') + R"("})");
  }
  testing::HostFixture fixture;
};

// The defaults describe a release this host can use. A case makes one unusable by passing "yanked"
// as the status or "^2" as `ide_api`.
Release release(std::string version, std::string status = "", std::string note = "", std::string ide_api = "^0.1") {
  Release r;
  r.version = std::move(version);
  r.status = std::move(status);
  r.note = std::move(note);
  r.ide_api = std::move(ide_api);
  r.content_hash = "sha256:" + std::string(64, '2');
  return r;
}

TEST(OfferForListing, TellsInstallUpdateInstalledWithdrawnAndUnavailable) {
  // An empty `offered` or `why` is an expectation too: the result must leave that field unset.
  struct Case {
    std::string label;
    std::optional<std::string> installed;
    std::vector<Release> releases;
    std::string state;
    std::optional<std::string> offered;
    std::optional<std::string> why;
  };
  // Listed oldest first, and the cases expect 1.1.0, so the offer is not simply the first entry of
  // the list.
  const std::vector<Release> two = {release("1.0.0"), release("1.1.0")};
  const std::vector<Case> cases = {
      {"not installed", std::nullopt, two, "install", "1.1.0", std::nullopt},
      {"an older one installed", "1.0.0", two, "update", "1.1.0", std::nullopt},
      {"the offered one installed", "1.1.0", two, "installed", "1.1.0", std::nullopt},
      {"a newer one installed, never a step back", "1.2.0", two, "installed", "1.1.0", std::nullopt},
      {"the installed one yanked with a note",
       "1.0.0",
       {release("1.0.0", "yanked", "it lost notes"), release("1.1.0")},
       "withdrawn",
       "1.1.0",
       "1.0.0 was withdrawn by its publisher: it lost notes"},
      {"the installed one yanked without a note",
       "1.0.0",
       {release("1.0.0", "yanked"), release("1.1.0")},
       "withdrawn",
       "1.1.0",
       "1.0.0 was withdrawn by its publisher"},
      {"every version yanked",
       std::nullopt,
       {release("1.0.0", "yanked")},
       "unavailable",
       std::nullopt,
       "every version was withdrawn by its publisher"},
      {"no versions", std::nullopt, {}, "unavailable", std::nullopt, "every version was withdrawn by its publisher"},
      {"built for a newer host",
       std::nullopt,
       {release("1.0.0", "", "", "^2")},
       "unavailable",
       std::nullopt,
       "it needs a newer host"},
      {"nothing offered for what is installed",
       "1.0.0",
       {release("1.0.0", "", "", "^2")},
       "installed",
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    Rig rig;
    if (c.installed) rig.install("morvik.notes", *c.installed);
    Listing listing{"morvik.notes", "Notes", "morvik", "", c.releases};
    // Goes through the overload taking the host, which loads the extension and then calls the
    // other one, so both are covered.
    const ListingOffer got = offer_for_listing(*rig.fixture.host, listing);
    EXPECT_EQ(got.state, c.state) << c.label;
    EXPECT_EQ(got.installed, c.installed) << c.label;
    // Reduces the offered release to its version, keeping "nothing offered" distinct from an
    // offered one.
    EXPECT_EQ(got.offered ? std::optional(got.offered->version) : std::nullopt, c.offered) << c.label;
    EXPECT_EQ(got.why, c.why) << c.label;
  }
}

// The static keeps one key pair for later calls, so the key that signs the index is the same one
// the test then trusts. A new `MinisignCli` at each call would give a different key.
const extensions::testing::MinisignCli& library_key() {
  static const extensions::testing::MinisignCli k;
  return k;
}

// Only e and a should come through. Each other id fails for one reason: b is switched off, c names
// a publisher the index does not list, d offers a revoked bundle, and f has 2.0.0 installed
// against an offered 1.1.0.
TEST(AvailableStoreUpdates, AnnouncesOnlyUpdatesTheStoredIndexVouchesFor) {
  Rig rig;
  for (const std::string id : {"morvik.a", "morvik.b", "morvik.c", "morvik.d", "morvik.e"})
    rig.install(id, "1.0.0", id != "morvik.b");
  rig.install("morvik.f", "2.0.0");
  const std::string revoked = "sha256:" + std::string(64, '9');
  const auto listing = [](const std::string& id, const std::string& publisher, const std::string& hash) {
    return R"({"id":")" + id + R"(","name":"N","publisher":")" + publisher +
           R"(","versions":[{"version":"1.1.0","file":"f","contentHash":")" + hash +
           R"(","size":1,"ideApi":"^0.1","status":"current"}]})";
  };
  const std::string good = "sha256:" + std::string(64, '2');
  // The index puts e first and a last, unlike the order they were installed in, so the expected
  // list also shows that results follow the index.
  const std::string text =
      R"({"library":"morvik","counter":1,"issued":1,"expires":4000000000,"publishers":[{"id":"morvik","name":"M",)"
      R"("key":"RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3","status":"current"}],)"
      R"("revoked":{"keys":[],"bundles":[")" +
      revoked + R"("]},"extensions":[)" + listing("morvik.e", "morvik", good) + "," +
      listing("morvik.b", "morvik", good) + "," + listing("morvik.c", "someone", good) + "," +
      listing("morvik.d", "morvik", revoked) + "," + listing("morvik.f", "morvik", good) + "," +
      listing("morvik.a", "morvik", good) + "]}";
  const auto folder = rig.fixture.host->extensions_folder();
  // Written once and left alone; the three checks below differ only in `library_trust`.
  morvik::testing::write_file(stored_index_path(folder), extensions::testing::served_index(library_key(), text));

  EXPECT_TRUE(available_store_updates(*rig.fixture.host).empty()) << "without the library's key nothing is trusted";
  rig.fixture.host->library_trust = LibraryTrust{"morvik", library_key().public_key()};
  EXPECT_EQ(available_store_updates(*rig.fixture.host), (std::vector<std::string>{"morvik.e", "morvik.a"}));
  // A freshly made key under the same library name: the name alone must not be enough for the
  // index to be accepted.
  rig.fixture.host->library_trust = LibraryTrust{"morvik", extensions::testing::MinisignCli().public_key()};
  EXPECT_TRUE(available_store_updates(*rig.fixture.host).empty()) << "an index another key signed";
}

TEST(AutoUpdateExtension, AppliesOnlyANewerLibraryUpdateThatAsksNothingMore) {
  // `installed` is a setup step rather than a version, so a case can install nothing, a
  // switched-off extension or one with permissions.
  struct Case {
    std::string label;
    std::function<void(Rig&)> installed;
    std::string offered_version;
    std::string offered_permissions;
    bool from_library;
    std::optional<std::string> waits;  // none: installed unattended
  };
  // Used from both sides: as the installed permissions in the "one permission dropped" case, which
  // must go through, and as the offered ones at the end, which must wait.
  const std::string reads = R"({"project:read":{"why":"to list them"}})";
  const std::vector<Case> cases = {
      {"a pack from disk", [](Rig& r) { r.install("morvik.notes", "1.0.0"); }, "1.1.0", "{}", false,
       "Notes was not offered by the library; only a library update is ever applied unattended."},
      {"not installed", [](Rig&) {}, "1.1.0", "{}", true,
       "Notes is not installed, and a first install always asks the person."},
      {"switched off", [](Rig& r) { r.install("morvik.notes", "1.0.0", false); }, "1.1.0", "{}", true,
       "Notes is switched off, so its update waits for you: an update never turns it back on."},
      {"the same version", [](Rig& r) { r.install("morvik.notes", "1.0.0"); }, "1.0.0", "{}", true,
       "Notes 1.0.0 is not newer than the 1.0.0 installed; going back is only ever the person's act."},
      {"an older version", [](Rig& r) { r.install("morvik.notes", "2.0.0"); }, "1.1.0", "{}", true,
       "Notes 1.1.0 is not newer than the 2.0.0 installed; going back is only ever the person's act."},
      {"one permission dropped", [&](Rig& r) { r.install("morvik.notes", "1.0.0", true, reads); }, "1.1.0", "{}", true,
       std::nullopt},
      {"nothing changed", [](Rig& r) { r.install("morvik.notes", "1.0.0"); }, "1.1.0", "{}", true, std::nullopt},
  };
  for (const auto& c : cases) {
    Rig rig;
    c.installed(rig);
    ExtensionOffer offer;
    offer.manifest = *read_manifest_text(manifest_text("morvik.notes", c.offered_version, c.offered_permissions));
    // Left unset for the pack from disk, which is what makes the function refuse it before looking
    // at what is installed.
    if (c.from_library) offer.library_part = LibraryPart{"key", false, 1};
    // One entry per call of the install function, so comparing with a single `true` checks both
    // that it ran once and that it was told the install is unattended.
    std::vector<bool> installs;
    const auto got = auto_update_extension(
        *rig.fixture.host, offer,
        [&](ExtensionHost&, const ExtensionOffer& o, bool unattended) -> std::expected<void, std::string> {
          EXPECT_EQ(o.manifest.version, c.offered_version);
          installs.push_back(unattended);
          return {};
        });
    if (c.waits) {
      EXPECT_EQ(got, std::unexpected(*c.waits)) << c.label;
      EXPECT_TRUE(installs.empty()) << c.label;
    } else {
      // gtest evaluates the streamed text only when the check fails, so `error()` is not read from
      // a successful result.
      EXPECT_TRUE(got) << c.label << ": " << got.error();
      EXPECT_EQ(installs, std::vector<bool>{true}) << c.label;
    }
    // Holds for the refused cases as well: being switched off or not newer is told to the caller
    // alone, without an event.
    EXPECT_TRUE(rig.fixture.services->calls().events.empty()) << c.label;
  }

  // Asking for more waits, says why, and posts that once.
  Rig rig;
  rig.install("morvik.notes", "1.0.0");
  ExtensionOffer offer;
  offer.manifest = *read_manifest_text(manifest_text("morvik.notes", "1.1.0", reads));
  offer.library_part = LibraryPart{"key", false, 1};
  const auto got = auto_update_extension(
      *rig.fixture.host, offer, [](ExtensionHost&, const ExtensionOffer&, bool) -> std::expected<void, std::string> {
        ADD_FAILURE() << "an update asking more was installed";
        return {};
      });
  // ASSERT rather than EXPECT, because the lines below read `error()`, which a successful result
  // does not have.
  ASSERT_FALSE(got);
  // Compares only the beginning, since the rest of the sentence is the wording of
  // `permission_changes`.
  EXPECT_TRUE(got.error().starts_with("Notes 1.1.0 asks for more than the 1.0.0 installed, so it waits for you: "))
      << got.error();
  const auto events = rig.fixture.services->calls().events;
  // Stops the test here on a wrong count, so `events[0]` is not read from an empty list.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "update-needs-person");
  EXPECT_EQ(events[0].summary, got.error());
}

}  // namespace library_offers_test
}  // namespace morvik::extensions
