/*
 * Tests the connector summary, the catalogue cards and the whole check. The summary runs from a
 * table; the cards are built straight from a parsed index; the check runs through real fetches
 * against a local library server. A shared rig holds the host, one installed extension, the
 * setting and a fixed clock. The last test is one sequence on one rig, where later steps rely on
 * the files and event count left by earlier ones, so its steps cannot be reordered freely.
 */
#include "extensions-host/library_check.hpp"

#include <gtest/gtest.h>

#include "extensions-host/fetch.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/library_test_support.hpp"
#include "extensions-model/library/bundle_test_support.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/library/library_state.hpp"

namespace morvik::extensions {
namespace library_check_test {

using Code = LibraryErrorCode;

TEST(ConnectorSays, NamesItsSignInAndWhatItMayDoWithoutAsking) {
  struct Case {
    std::string sign_in;
    ToolClasses tools;
    std::string reviewed;
    std::string note;
    std::string says;
  };
  // The rows cover plural and singular live counts, a live tool with no read or draft tools, no
  // tools at all, and draft tools alone. They also cover a sign-in word in another case, and a
  // review date and a note both present and absent.
  const std::vector<Case> cases = {
      {"oauth",
       {{"get"}, {"draft"}, {"post", "delete"}},
       "2026-01-15",
       "",
       "Figma \u00b7 official server by Figma \u00b7 signs in with Figma \u00b7 reads and drafts freely \u00b7 2 "
       "actions ask you first \u00b7 reviewed 2026-01-15."},
      {"desktop-app",
       {{}, {}, {"post"}},
       "",
       "",
       "Figma \u00b7 official server by Figma \u00b7 works through Figma's own desktop app \u00b7 reads and drafts "
       "freely \u00b7 1 action asks you first."},
      {"none",
       {{"a"}, {}, {"x", "y", "z"}},
       "",
       "Beta.",
       "Figma \u00b7 official server by Figma \u00b7 needs no sign-in \u00b7 reads and drafts freely \u00b7 3 actions "
       "ask you first. Beta."},
      {"OAuth",
       {},
       "",
       "",
       "Figma \u00b7 official server by Figma \u00b7 needs no sign-in \u00b7 every action asks you first until we've "
       "reviewed it."},
      {"oauth",
       {{}, {"draft"}, {}},
       "",
       "",
       "Figma \u00b7 official server by Figma \u00b7 signs in with Figma \u00b7 reads and drafts freely; anything new "
       "asks you first."},
  };
  for (const auto& c : cases) {
    // A new connector for each row, so no field carries over from the one before.
    IndexConnector connector;
    connector.name = "Figma";
    connector.publisher = "Figma";
    connector.server.sign_in = c.sign_in;
    connector.tools = c.tools;
    connector.reviewed = c.reviewed;
    connector.note = c.note;
    EXPECT_EQ(connector_says(connector), c.says);
  }
}

// Each call returns the same key pair. The rig's setting, the host's trust and the index served as
// genuine all have to use it, while a newly made MinisignCli stands for a different signer.
const extensions::testing::MinisignCli& library_key() {
  static const extensions::testing::MinisignCli k;
  return k;
}

// `permissions` goes into the JSON array as it stands, so the caller passes quoted names with
// commas between them, or an empty string for no permissions.
std::string release_json(const std::string& version, const std::string& permissions, const std::string& hash) {
  return R"({"version":")" + version + R"(","file":"f","contentHash":")" + hash +
         R"(","size":1,"ideApi":"^0.1","permissions":[)" + permissions + R"(],"status":"current"})";
}

const std::string k_good = "sha256:" + std::string(64, '2');
// This hash is both the offered bundle of morvik.c and the one entry in the index's revoked
// bundles; that match is what gets the card refused.
const std::string k_revoked = "sha256:" + std::string(64, '9');

// An index with four listings: morvik.a (installed, offered asking one permission more), morvik.b
// (a publisher not first-party, recommended), morvik.c (its offered bundle revoked) and morvik.d
// (recommended, first with a blank reason).
std::string index_text(std::uint64_t counter) {
  // The parts are joined without escaping, so ids, publishers and releases must already be fit for
  // JSON.
  const auto listing = [](const std::string& id, const std::string& publisher, const std::string& release) {
    return R"({"id":")" + id + R"(","name":"N )" + id + R"(","publisher":")" + publisher +
           R"(","description":"d","versions":[)" + release + "]}";
  };
  // Only the counter varies between calls. The expiry, 4000000000, falls on 2096-10-02, long after
  // the rig's clock, so no test here meets an expired index. The publishers list holds morvik
  // alone, which leaves "someone" without a key.
  return R"({"library":"morvik","counter":)" + std::to_string(counter) +
         R"(,"issued":1,"expires":4000000000,"publishers":[{"id":"morvik","name":"M",)"
         R"("key":"RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3","status":"current"}],)"
         R"("revoked":{"keys":[],"bundles":[")" +
         k_revoked + R"("]},"extensions":[)" +
         listing("morvik.a", "morvik", release_json("1.1.0", R"("fs:read","network:connect")", k_good)) + "," +
         listing("morvik.b", "someone", release_json("1.0.0", "", k_good)) + "," +
         listing("morvik.c", "morvik", release_json("1.0.0", R"("fs:read")", k_revoked)) + "," +
         listing("morvik.d", "morvik", release_json("1.0.0", "", k_good)) +
         R"(],"recommended":[{"id":"morvik.b","why":"handy"},{"id":"morvik.d","why":"  "},)"
         R"({"id":"morvik.d","why":" for notes "}]})";
}

// A host with morvik.a 1.0.0 installed, a local library to serve from, and a setting that tests
// change between checks.
struct Rig {
  Rig() {
    // The host's fetches go to the real fetch_url, so connection failures and their wording are
    // those of an actual request.
    fixture.services->on_fetch = [](FetchRequest request) { return fetch_url(std::move(request)); };
    config = LibraryConfig{"morvik", library.base(), library_key().public_key(), true};
    // A fresh index is checked with the setting and a kept one is read with this trust, so both
    // get the same name and key.
    fixture.host->library_trust = LibraryTrust{"morvik", library_key().public_key()};
    const auto folder = fixture.host->extensions_folder() / "morvik.a";
    // The installed version asks for fs:read only, while the index offers 1.1.0 asking for
    // network:connect too; this gives the "update" state and the one extra permission.
    morvik::testing::write_file(
        folder / "manifest.json",
        R"({"id":"morvik.a","name":"A","publisher":"morvik","version":"1.0.0","ide_api":"^0.1","kind":["pack"],)"
        R"("permissions":{"fs:read":{"paths":["data:notes"],"why":"w"}},"contributes":{}})");
    // The installed content hash is neither k_good nor k_revoked, so the revoked bundle in the
    // index is not the one installed here.
    morvik::testing::write_file(
        folder / "choices.json",
        R"({"enabled":true,"granted":{},"grantedAt":0,"grantedBy":"Ada","contentHash":"sha256:)" +
            std::string(64, '1') + R"("})");
  }
  LibraryCheck check() { return check_library_index(*fixture.host, config, clock); }
  // The list holds the events since the rig was made, so counts in a test add up across its
  // checks.
  std::vector<HostEvent> events() { return fixture.services->calls().events; }

  testing::Library library;
  testing::HostFixture fixture;
  std::optional<LibraryConfig> config;
  // This is 2027-01-15 in UTC, the date the kept-copy sentences are expected to name.
  ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
};

TEST(CatalogueCards, ShowWhatIsOfferedAsksMoreIsTrustedAndRecommended) {
  Rig rig;
  // The index is parsed from plain text with no key involved; the verdict is simply passed to
  // catalogue_cards.
  const auto index = read_index_text(index_text(1));
  ASSERT_TRUE(index) << index.error();
  const auto cards = catalogue_cards(*rig.fixture.host, *index, Verification::verified, std::nullopt);
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[0].state, "update");
  EXPECT_EQ(cards[0].installed, "1.0.0");
  EXPECT_EQ(cards[0].asks, (std::vector<std::string>{"fs:read", "network:connect"}));
  EXPECT_EQ(cards[0].asks_more, std::vector<std::string>{"network:connect"});
  EXPECT_EQ(cards[0].verification, Verification::verified);
  EXPECT_EQ(cards[0].why, std::nullopt);
  EXPECT_EQ(cards[0].recommended, std::nullopt);

  EXPECT_EQ(cards[1].verification, Verification::refused);
  // The expected message comes from the same function the cards use, so this pins which refusal is
  // shown and not its wording.
  EXPECT_EQ(cards[1].why,
            publisher_signing_key(*index, "someone", {std::vector<std::string>{"morvik"}}).error().message);
  EXPECT_EQ(cards[1].recommended, std::nullopt) << "a refused card is never recommended";

  EXPECT_EQ(cards[2].state, "install");
  EXPECT_TRUE(cards[2].asks_more.empty()) << "nothing is installed to ask more than";
  EXPECT_EQ(cards[2].verification, Verification::refused);
  EXPECT_EQ(cards[2].why, refuse_revoked_bundle({k_revoked}, k_revoked).error().message);

  EXPECT_EQ(cards[3].verification, Verification::verified);
  EXPECT_EQ(cards[3].recommended, "for notes") << "a blank reason is passed over";

  // Shown from a kept copy, a card carries the reason of the check; nothing is refused.
  const auto kept = catalogue_cards(*rig.fixture.host, *index, Verification::unreachable, "Away.");
  // The same listings, with the revoked bundle and the keyless publisher among them, all keep the
  // verdict passed in, because refusals are worked out only for a verified check.
  for (const auto& card : kept) {
    EXPECT_EQ(card.verification, Verification::unreachable);
    EXPECT_EQ(card.why, "Away.");
  }
  // The listing that lost its recommendation when refused above keeps it here, since this card is
  // not refused.
  EXPECT_EQ(kept[1].recommended, "handy");
}

TEST(CheckLibraryIndex, ShowsTheFreshIndexOrSaysWhyItShowsTheKeptCopyOrNothing) {
  Rig rig;
  // Nothing reachable yet, nothing kept.
  const std::string base = rig.config->address;
  // Plain http is accepted for a loopback host, so the failure comes from the connection itself
  // and not from the https rule.
  rig.config->address = "http://127.0.0.1:9/extensions/";
  const LibraryCheck away = rig.check();
  EXPECT_EQ(away.verification, Verification::unreachable);
  // Said once, of the host and why, then what there is to show: not wrapped again by each layer
  // that passed it on, nor followed by its code word.
  EXPECT_TRUE(away.says.starts_with("127.0.0.1 could not be reached: ")) << away.says;
  // The first and last places of the phrase being equal shows that it occurs once.
  EXPECT_EQ(away.says.find("could not be reached"), away.says.rfind("could not be reached")) << away.says;
  EXPECT_EQ(away.says.find("unreachable"), std::string::npos) << away.says;
  EXPECT_TRUE(away.says.ends_with(". This computer has no copy kept, so there is nothing to show.")) << away.says;
  EXPECT_FALSE(away.checked);
  // Takes the lock for one expression and copies the value out, so the lock is free again before
  // the next check needs it.
  const auto failed_at = [&] { return *rig.fixture.host->library_check_failed_at.lock().value(); };
  EXPECT_EQ(failed_at(), 1'800'000'000u) << "the host keeps when the check failed";
  ASSERT_EQ(rig.events().size(), 1u);
  EXPECT_TRUE(rig.events()[0].summary.starts_with("The library refused a look: ")) << rig.events()[0].summary;

  rig.config->address = base;
  rig.library.serve("/extensions/index.json", extensions::testing::served_index(library_key(), index_text(7)));
  const LibraryCheck fresh = rig.check();
  EXPECT_EQ(fresh.verification, Verification::verified);
  EXPECT_EQ(fresh.says,
            "The library's index 7 was checked now against the key this host pins; it is believed until 2096-10-02.");
  // Counter, issue and expiry come from the served index, and the last figure is the rig's clock.
  EXPECT_EQ(fresh.checked, (CheckedIndex{7, 1, 4'000'000'000, 1'800'000'000}));
  EXPECT_EQ(fresh.cards.size(), 4u);
  // The count is unchanged: a passing check posts nothing, and the installed morvik.a was not
  // stopped.
  EXPECT_EQ(rig.events().size(), 1u);
  EXPECT_EQ(failed_at(), std::nullopt) << "a check that passes forgets the failed one";

  // Served by another key: refused, nothing shown.
  rig.library.serve("/extensions/index.json",
                    extensions::testing::served_index(extensions::testing::MinisignCli(), index_text(8)));
  // Counter 8 is above the 7 already seen, so the counter cannot be the cause; the key is. The
  // refusal comes before any write, which leaves index 7 as the kept copy.
  const LibraryCheck refused = rig.check();
  EXPECT_EQ(refused.verification, Verification::refused);
  EXPECT_TRUE(refused.says.starts_with("What the library served was refused, so nothing from it is shown: "))
      << refused.says;
  EXPECT_TRUE(refused.cards.empty());
  EXPECT_FALSE(refused.checked);
  EXPECT_EQ(rig.events().size(), 2u);
  // The clock has not moved, but the passing check cleared the value in between, so this time was
  // stored anew.
  EXPECT_EQ(failed_at(), 1'800'000'000u);

  // Unreachable again: the kept copy is shown.
  rig.config->address = "http://127.0.0.1:9/extensions/";
  const LibraryCheck kept = rig.check();
  EXPECT_EQ(kept.verification, Verification::unreachable);
  EXPECT_TRUE(kept.says.starts_with("127.0.0.1 could not be reached: ")) << kept.says;
  EXPECT_TRUE(kept.says.ends_with(". Shown from the copy this computer kept, last checked 2027-01-15.")) << kept.says;
  // Equal figures show that neither the refused index nor the failed fetch changed the stored
  // index or its check time.
  EXPECT_EQ(kept.checked, fresh.checked);
  EXPECT_EQ(kept.cards.size(), 4u);

  // Off: nothing is asked and the kept copy is shown, unverified.
  ASSERT_TRUE(write_library_state(
      rig.fixture.host->extensions_folder(),
      Saved{false, deserialize_saved(rig.fixture.host->extensions_folder()).seen, 1'800'000'000, {}}));
  // The address is still the unreachable one, so a fetch would add a refusal event; an equal count
  // afterwards shows that none was made.
  const auto before = rig.events().size();
  const LibraryCheck off = rig.check();
  EXPECT_EQ(off.verification, Verification::unverified);
  EXPECT_EQ(off.says,
            "The library is off, so nothing was checked now and nothing was asked of anyone. Shown from the copy this "
            "computer kept, last checked 2027-01-15.");
  EXPECT_EQ(rig.events().size(), before);

  // The library is still off and index 7 is still kept, so this answer shows that a missing key is
  // dealt with before both.
  rig.config->key.reset();
  EXPECT_EQ(rig.check(), (LibraryCheck{Verification::unverified,
                                       "This host was given no library key, so nothing from the library can be "
                                       "trusted; nothing was asked.",
                                       std::nullopt,
                                       {}}));
  EXPECT_EQ(check_library_index(*rig.fixture.host, std::nullopt, rig.clock),
            (LibraryCheck{Verification::unverified, "This host has no library.", std::nullopt, {}}));
}

}  // namespace library_check_test
}  // namespace morvik::extensions
