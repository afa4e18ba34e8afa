/*
 * Exercises the store's reports, switch and restarts through a real DesktopExtensionHost in a
 * temporary folder. LibraryRig serves a signed index on this computer, records the services'
 * events and collects the updates sent to windows, and the tests compare these with the JSON
 * answered. Extensions are installed by writing their files straight into the store's folder. The
 * last test also starts shell processes that keep an extension's file open, so it needs /bin/sh
 * and POSIX signals.
 */
#include "ide/extensions/store_library.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <thread>

#include "extensions-host/fetch.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/library_test_support.hpp"
#include "extensions-model/install/pending.hpp"
#include "extensions-model/library/bundle_test_support.hpp"
#include "extensions-model/library/library_state.hpp"
#include "ide/state/events.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace store_library_test {

namespace ext = morvik::extensions;
using Json = nlohmann::ordered_json;

// One signer for the whole run, made on first use. The index must be signed with it and the host
// must be given its public key, or the index would not verify.
const ext::testing::MinisignCli& library_signer() {
  static const ext::testing::MinisignCli k;
  return k;
}

// A store whose host reaches a library on this computer listing Notes 1.0.0; each `store-updates`
// it sends is kept.
struct LibraryRig {
  // Without a host, the folder, the emitter and the served library are still set up, so only the
  // host is missing in those tests.
  explicit LibraryRig(bool with_host = true) {
    // Hands the host's requests to the real fetch, so they travel to the served library instead of
    // being answered by a stub.
    services->on_fetch = [](ext::FetchRequest request) { return ext::fetch_url(std::move(request)); };
    // Two numbers come back in the expected sentences: counter 7 as the index's number, and
    // expires, 4000000000 seconds after 1970, as the date 2096-10-02.
    const std::string index =
        R"({"library":"morvik","counter":7,"issued":1,"expires":4000000000,"publishers":[],"revoked":{"keys":[],"bundles":[]},"extensions":[{"id":"morvik.notes","name":"Notes","publisher":"morvik","description":"Notes beside the code.","versions":[{"version":"1.0.0","file":"morvik.notes-1.0.0.mvx","contentHash":"sha256:00","size":10,"ideApi":"^0.1","permissions":["network"],"status":"current","note":""}]}]})";
    library.serve("/extensions/index.json", ext::testing::served_index(library_signer(), index));
    store->folder = dir / "extensions";
    store->emitter = std::make_shared<Emitter>();
    // The listener captures this, so a rig has to stay where it was built and must not be copied
    // or moved.
    store->emitter->listen("store-updates",
                           [this](std::string_view, std::string_view payload) { updates.emplace_back(payload); });
    if (!with_host) return;
    LibrarySettings settings{"morvik", library.base(), library_signer().public_key(), ""};
    store->extension_host.set(std::make_shared<DesktopExtensionHost>(store->folder, settings, services));
  }
  // value() throws when the store answers an error, which fails the calling test at once.
  Json state() { return Json::parse(store_state_json(*store).value()); }
  std::vector<ext::HostEvent> events() { return services->calls().events; }

  // Declared first and so destroyed last: the folder's owner outlives the store and the host that
  // work in it.
  morvik::testing::TempDir dir;
  ext::testing::Library library;
  std::shared_ptr<ext::testing::RecordingServices> services = std::make_shared<ext::testing::RecordingServices>();
  std::shared_ptr<ExtensionsStore> store = std::make_shared<ExtensionsStore>();
  std::vector<std::string> updates;
};

TEST(StoreLibrary, WithoutAHostTheStoreSaysSoAndTheCatalogueStillAnswers) {
  LibraryRig rig(false);
  EXPECT_EQ(store_state_json(*rig.store).error(), k_host_not_running);
  EXPECT_EQ(store_set_online(*rig.store, true).error(), k_host_not_running);
  // The refused switch must not leave a file behind either.
  EXPECT_FALSE(std::filesystem::exists(rig.store->folder / "library.json"));
  EXPECT_EQ(store_updates_json(*rig.store), R"({"ids":[]})");
  EXPECT_EQ(
      store_catalogue_json(rig.store.get()),
      R"({"verification":"unverified","says":")" + std::string(k_host_not_running) + R"(","checked":null,"cards":[]})");
  EXPECT_EQ(rig.updates, std::vector<std::string>{R"({"ids":[]})"});
  // Comes after the check of updates because the right-hand side asks for the catalogue again and
  // so sends one more.
  EXPECT_EQ(store_catalogue_json(nullptr), store_catalogue_json(rig.store.get()));
}

TEST(StoreLibrary, TheSwitchIsStoredAndRecordedAndTheCatalogueFollowsIt) {
  LibraryRig rig;
  // Compares the whole text, which also fixes the key order and the nulls. With nothing saved yet,
  // the library counts as on.
  EXPECT_EQ(
      store_state_json(*rig.store).value(),
      R"({"online":true,"host":"127.0.0.1","hasKey":true,"checked":null,"checkFailedAt":null,"kept":[],"pending":[]})");

  // Off: stored, recorded, and the catalogue asks nothing and has no copy to show.
  ASSERT_EQ(Json::parse(store_set_online(*rig.store, false).value())["online"], false);
  // Reads the file back, so this proves the choice was stored and not merely echoed in the answer.
  EXPECT_EQ(ext::deserialize_saved(rig.store->folder).online, false);
  const Json off = Json::parse(store_catalogue_json(rig.store.get()));
  EXPECT_EQ(off["verification"], "unverified");
  EXPECT_EQ(off["says"],
            "The library is off, so nothing was checked now and nothing was asked of anyone. This computer has no copy "
            "kept, so there is nothing to show.");
  EXPECT_EQ(off["cards"], Json::array());

  // On twice: each recorded; the state is the answer, the sentence only the event's.
  ASSERT_TRUE(store_set_online(*rig.store, true));
  const std::string on = store_set_online(*rig.store, true).value();
  EXPECT_EQ(Json::parse(on)["online"], true);
  EXPECT_EQ(on.find("turned"), std::string::npos);
  const auto events = rig.events();
  // Off, on and on again make three events: setting the value it already has is recorded too. That
  // makes events[2] the second turning on.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, "library-off");
  EXPECT_EQ(events[0].summary, "The library was turned off: it is asked nothing.");
  EXPECT_EQ(events[0].by, "Ada");
  EXPECT_EQ(events[2].kind, "library-on");
  EXPECT_EQ(events[2].summary, "The library was turned on: it may be asked at 127.0.0.1 when you browse or update.");

  // On, the catalogue checks the index now and shows its card; the state then has the check.
  rig.updates.clear();
  // The updates were cleared just before because the catalogue asked for while off had already
  // sent one; the single entry expected further down belongs to this call.
  const Json checked = Json::parse(store_catalogue_json(rig.store.get()));
  EXPECT_EQ(checked["verification"], "verified");
  EXPECT_EQ(checked["says"],
            "The library's index 7 was checked now against the key this host pins; it is believed until 2096-10-02.");
  ASSERT_EQ(checked["cards"].size(), 1u);
  const Json& card = checked["cards"][0];
  EXPECT_EQ(card["id"], "morvik.notes");
  // The extension is listed in the index but not installed, so the card offers an install.
  EXPECT_EQ(card["state"], "install");
  EXPECT_EQ(card["asks"], Json::array({"network"}));
  EXPECT_EQ(card["asksMore"], Json::array());
  EXPECT_EQ(card["offered"]["version"], "1.0.0");
  std::vector<std::string> keys;
  // Json is nlohmann's ordered_json, which keeps keys in the order of the text. The plain
  // nlohmann::json would sort them, and this check of the order would mean nothing.
  for (const auto& [key, value] : card.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "publisher", "description", "offered", "asks", "asksMore",
                                            "installed", "state", "verification", "why", "recommended"}));
  EXPECT_EQ(rig.updates, std::vector<std::string>{R"({"ids":[]})"});
  EXPECT_EQ(rig.state()["checked"]["counter"], 7);

  // Off again, the catalogue shows the copy kept, at the level of what was checked.
  ASSERT_TRUE(store_set_online(*rig.store, false));
  const Json kept = Json::parse(store_catalogue_json(rig.store.get()));
  // The card from the kept copy is still shown, but its level falls from verified to unverified,
  // since nothing was checked on this call.
  EXPECT_EQ(kept["verification"], "unverified");
  EXPECT_EQ(kept["cards"].size(), 1u);
  EXPECT_EQ(kept["cards"][0]["verification"], "unverified");
}

TEST(StoreLibrary, AnUnwritableRecordRefusesTheSwitchAndRecordsNothing) {
  LibraryRig rig;
  // A directory that is not empty stands where the file belongs, so the write fails whatever
  // rights the test runs with. Taking away permissions would not stop a privileged user.
  std::filesystem::create_directories(rig.store->folder / "library.json" / "in the way");
  const auto refused = store_set_online(*rig.store, false);
  ASSERT_FALSE(refused);
  // Only the start of the sentence is compared, which leaves the stated cause open.
  EXPECT_NE(refused.error().find("library.json could not be written"), std::string::npos) << refused.error();
  EXPECT_TRUE(rig.events().empty());
}

TEST(StoreLibrary, ARestartIsRecordedAndToldToTheWindowsWhateverItAnswers) {
  LibraryRig bare(false);
  EXPECT_EQ(store_restart_extension(*bare.store, "morvik.notes").error(), k_host_not_running);

  LibraryRig rig;
  int changed = 0;
  rig.store->emitter->listen("extensions-changed", [&](std::string_view, std::string_view) { ++changed; });
  // Nothing is installed yet, so the restart fails. The next two checks show that the windows were
  // told all the same and that no event was recorded.
  EXPECT_EQ(store_restart_extension(*rig.store, "morvik.notes").error(), "morvik.notes is not installed.");
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(rig.events().empty());

  // A manifest and a choices file in the extension's folder are enough for the host to find it
  // installed.
  morvik::testing::write_file(rig.store->folder / "morvik.notes" / "manifest.json",
                              ext::testing::bundle_manifest("1.0.0"));
  morvik::testing::write_file(rig.store->folder / "morvik.notes" / "choices.json",
                              R"({"enabled":true,"granted":{},"grantedAt":0,"grantedBy":"Ada","contentHash":"h"})");
  EXPECT_EQ(store_restart_extension(*rig.store, "morvik.notes").value(),
            R"({"id":"morvik.notes","name":"Notes","applied":null,"stillWaits":null,"program":null,)"
            R"("interrupted":false,"says":"Notes was restarted."})");
  EXPECT_EQ(changed, 2);
  const auto events = rig.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "extension-restarted");
  EXPECT_EQ(events[0].summary, "Notes was restarted.");
  EXPECT_EQ(events[0].label, "morvik.notes");
  EXPECT_EQ(events[0].by, "Ada");

  // All of them, one after another, each recorded.
  morvik::testing::write_file(rig.store->folder / "morvik.atlas" / "manifest.json",
                              R"({"id":"morvik.atlas","name":"Atlas","publisher":"morvik","version":"2.0.0",)"
                              R"("ide_api":"^0.1","kind":["pack"],"permissions":{},"contributes":{}})");
  morvik::testing::write_file(rig.store->folder / "morvik.atlas" / "choices.json",
                              R"({"enabled":false,"granted":{},"grantedAt":0,"grantedBy":"Ada","contentHash":"h"})");
  const Json all = Json::parse(store_restart_extensions(*rig.store).value());
  // Atlas comes first although it was written later, because the order is by id. It is switched
  // off, and restarting it still counts as a success with its own sentence.
  ASSERT_EQ(all["restarted"].size(), 2u);
  EXPECT_EQ(all["restarted"][0]["says"], "Atlas was restarted. It is switched off, so it stays off.");
  EXPECT_EQ(all["restarted"][1]["id"], "morvik.notes");
  EXPECT_EQ(all["pending"], Json::array());
  // One signal each for the failed restart, the single restart and the run over both extensions,
  // which sends only one.
  EXPECT_EQ(changed, 3);
  // One event from the single restart and two from the run over both.
  EXPECT_EQ(rig.events().size(), 3u);
  EXPECT_EQ(store_restart_extensions(*bare.store).error(), k_host_not_running);
}

// Waits until the waiting change of morvik.notes is listed with `holders` holders.
bool held_by(ExtensionsStore& store, std::size_t holders) {
  // A freshly started shell needs a moment to open the file, so the state is asked repeatedly:
  // 1000 tries with 5 ms between them, giving up after at least five seconds.
  for (int i = 0; i < 1000; ++i) {
    const Json pending = Json::parse(store_state_json(store).value())["pending"];
    // The count must match exactly, so a caller waiting for two holders does not go on while only
    // the first is seen.
    if (pending.size() == 1 && pending[0]["heldBy"].size() == holders) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(StoreLibrary, TheIdeRestartsOnlyWhenThisProgramOrOneItStartedHoldsAWaitingChange) {
  int restarts = 0;
  // Starts out as success. The lambda below reads it by reference, so the test can turn it into a
  // failure later on.
  std::expected<void, std::string> restart_answer;
  const auto restart = [&]() -> std::expected<void, std::string> {
    ++restarts;
    return restart_answer;
  };
  LibraryRig bare(false);
  EXPECT_EQ(store_restart_ide(*bare.store, restart).error(), k_host_not_running);

  LibraryRig rig;
  const std::string nothing =
      "Nothing waits on the IDE itself, so it does not need to close: restart the extensions instead.";
  EXPECT_EQ(store_restart_ide(*rig.store, restart).error(), nothing) << "nothing waits at all";
  const auto folder = rig.store->folder / "morvik.notes";
  morvik::testing::write_file(folder / "manifest.json", ext::testing::bundle_manifest("1.0.0"));
  morvik::testing::write_file(folder / "choices.json",
                              R"({"enabled":true,"granted":{},"grantedAt":0,"grantedBy":"Ada","contentHash":"h"})");
  morvik::testing::write_file(folder / "files" / "readme.txt", "notes");
  // The list of holders in the record is empty. Those that show up later are found by looking at
  // which processes have the extension's files open.
  const ext::Pending removal{"morvik.notes", "Notes", ext::ChangeKind::remove, "1.0.0", std::nullopt, "in use", {}};
  morvik::testing::write_file(folder / "pending" / "pending.json",
                              ext::serialize_pending_change({removal, 1, "Ada", std::nullopt}));
  EXPECT_EQ(store_restart_ide(*rig.store, restart).error(), nothing) << "a change nobody holds";

  // Held by a program this one did not start (its starter has ended): still nothing to close.
  const auto pid_file = rig.dir / "holder.pid";
  // The outer shell puts a sleep in the background that reads from the extension's file, writes
  // the sleep's pid and ends. The sleep lives on with its starter gone, so it no longer counts as
  // started by this program.
  platform::Child starter =
      *platform::spawn({.program = "/bin/sh",
                        .args = {"-c", "sleep 600 < '" + (folder / "files" / "readme.txt").string() +
                                           "' > /dev/null 2>&1 & echo $! > '" + pid_file.string() + "'"},
                        .out = platform::Stdio::null()});
  (void)starter.wait();
  // The pid has to come from the file because the sleep is not a direct child. Waiting for the
  // starter first ensures that it has been written.
  const pid_t stranger = std::stoi(morvik::testing::read_file(pid_file));
  ASSERT_TRUE(held_by(*rig.store, 1));
  // The change is held now, but by a stranger, and closing this program would not free it. The
  // answer stays the same and restart is not called.
  EXPECT_EQ(store_restart_ide(*rig.store, restart).error(), nothing);
  EXPECT_EQ(restarts, 0);

  // Held by a child of this program as well: the program starts again, or says why it cannot.
  platform::Child child =
      *platform::spawn({.program = "/bin/sh",
                        .args = {"-c", "exec 3< '" + (folder / "files" / "readme.txt").string() + "'; exec sleep 600"},
                        .out = platform::Stdio::null()});
  // The stranger and the child make two. The child's shell opens the file as descriptor 3 and then
  // replaces itself with sleep, so the file stays open in one process under the pid that was
  // started.
  ASSERT_TRUE(held_by(*rig.store, 2));
  EXPECT_TRUE(store_restart_ide(*rig.store, restart));
  EXPECT_EQ(restarts, 1);
  restart_answer = std::unexpected(std::string("Morvik could not start again: No such file or directory."));
  // The failure given by restart comes back word for word.
  EXPECT_EQ(store_restart_ide(*rig.store, restart).error(), "Morvik could not start again: No such file or directory.");
  EXPECT_TRUE(std::filesystem::exists(folder / "pending" / "pending.json")) << "the change waits for the new start";
  // None of these attempts posts an event, not even the one that succeeded.
  EXPECT_TRUE(rig.events().empty());
  // Both sleeps would otherwise run for ten minutes. The child can be signalled and waited for
  // through its handle, the stranger only signalled by its pid.
  child.signal(SIGKILL);
  (void)child.wait();
  ::kill(stranger, SIGKILL);
}

}  // namespace store_library_test
}  // namespace morvik::ide
