/*
 * Checks the auto-update setting, the report file, and the pass that updates extensions
 * unattended. The first and third tests read small files written by hand; the other two work on a
 * PassRig, which joins a store and an extension host to a library served locally. In the pass
 * test, serve_index publishes what the library offers, run_extension_auto_update acts on it, and
 * the outcome is read back from the report, the installed manifest and the count of events sent.
 * That test is one running story: each step starts from the version, setting and folders the step
 * before it left, so its steps can't be reordered.
 */
#include "ide/extensions/auto_update.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "extensions-host/fetch.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/library_install.hpp"
#include "extensions-host/library_test_support.hpp"
#include "extensions-host/wasm/fixtures_test_support.hpp"
#include "extensions-model/library/bundle.hpp"
#include "extensions-model/library/bundle_test_support.hpp"
#include "ide/events/event_log.hpp"
#include "ide/extensions/store_library.hpp"
#include "ide/extensions/store_offers.hpp"
#include "ide/state/events.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace auto_update_test {

namespace ext = morvik::extensions;
using Json = nlohmann::ordered_json;

// The index is signed with this key and the bundles with the one below, so the two checks can't
// pass by sharing a key. Each is a function-local static, made on first use and then kept, because
// bundles and indexes built at different moments must verify against the same public key.
const ext::testing::MinisignCli& index_signer() {
  static const ext::testing::MinisignCli k;
  return k;
}
const ext::testing::MinisignCli& notes_signer() {
  static const ext::testing::MinisignCli k;
  return k;
}

struct NotesBundle {
  std::string version;
  std::string bytes;
  std::string content_hash;
};

// Builds the bundle from the inside out: the members are signed, packed as a tar archive, then
// gzipped. The version goes into the manifest, the readme and the signing, so two versions differ
// in bytes and in hash.
NotesBundle notes(const std::string& version) {
  NotesBundle b{version, {}, {}};
  b.bytes = ext::testing::gzip(ext::testing::tar_archive(ext::testing::signed_members(
      notes_signer(), {{"manifest.json", ext::testing::bundle_manifest(version)}, {"readme.txt", "notes " + version}},
      version)));
  // The hash comes from reading the finished bundle back with the publisher's key, so the index
  // lists what the reader itself computes and not a value worked out separately here.
  b.content_hash = ext::read_bundle(b.bytes, notes_signer().public_key(), ext::built_in_host_profile())->content_hash;
  return b;
}

// Notes at `version` as a program whose component is a core module, which no host of extensions runs.
NotesBundle core_module_notes(const std::string& version) {
  // The bundle is signed and listed just like the others; what sets it apart is the program
  // inside. A refusal in the pass test therefore points at the program and not at the packing.
  const auto core = wasm::testing::wat("(module (func (export \"f\")))");
  NotesBundle b{version, {}, {}};
  b.bytes = ext::testing::gzip(ext::testing::tar_archive(ext::testing::signed_members(
      notes_signer(),
      {{"manifest.json", R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":")" + version +
                             R"(","ide_api":"^0.1","kind":["program"],"entry":"main.wasm","permissions":{},)"
                             R"("contributes":{}})"},
       {"main.wasm", std::string(core.begin(), core.end())}},
      version)));
  b.content_hash = ext::read_bundle(b.bytes, notes_signer().public_key(), ext::built_in_host_profile())->content_hash;
  return b;
}

// A store over a library on this computer serving Notes 1.0.0, 1.1.0 and 1.2.0, and 1.3.0 as a program
// this host cannot run, with the person
// " Ada " and an event log; each `store-updates` it sends is counted.
struct PassRig {
  // The order matters: the host is built from store->folder, so the folder is set before it, and
  // the host goes into the store last, once the store's folders, event log and emitter are in
  // place.
  PassRig() {
    services->on_fetch = [](ext::FetchRequest request) { return ext::fetch_url(std::move(request)); };
    // Every bundle can be fetched from the start. What the library offers is decided by
    // serve_index alone, whose "file" entries must spell these same names, such as
    // morvik.notes-1.1.0.mvx.
    for (const auto& b : bundles) library.serve("/extensions/bundles/morvik.notes-" + b.version + ".mvx", b.bytes);
    // The spaces around the name are deliberate: they let a test tell the stored name, kept as it
    // stands, from the trimmed one in the event log.
    morvik::testing::write_file(dir / "data" / "person.json", R"({"name":" Ada ","standing":"maker"})");
    store->data_folder = dir / "data";
    store->folder = dir / "data" / "extensions";
    store->events = open_event_log(dir / "data" / "events.jsonl");
    store->emitter = std::make_shared<Emitter>();
    // The listener keeps a pointer to this rig, so a rig has to stay where it was built and can't
    // be copied or moved while its emitter is in use.
    store->emitter->listen("store-updates", [this](std::string_view, std::string_view) { ++updates; });
    LibrarySettings settings{"morvik", library.base(), index_signer().public_key(), ""};
    host = std::make_shared<DesktopExtensionHost>(store->folder, settings, services);
    store->extension_host.set(host);
  }
  // The index numbered `counter`, listing the bundles `offered` (by index into `bundles`, newest
  // first), each asking `permissions`.
  void serve_index(int counter, const std::vector<int>& offered, const std::string& permissions = "") {
    // Joins one JSON object per offered bundle, with a comma before each but the first.
    // `permissions` is pasted inside the brackets as raw JSON, so a caller passes the quotes too:
    // "network" with its quotes gives ["network"], and the empty default gives []. It changes what
    // the index says of a release, not the bundle, so the same 1.1.0 can be offered first as
    // asking more and later as asking nothing.
    std::string releases;
    for (const int i : offered) {
      const auto& b = bundles[i];
      releases += std::string(releases.empty() ? "" : ",") + R"({"version":")" + b.version +
                  R"(","file":"morvik.notes-)" + b.version + R"(.mvx","contentHash":")" + b.content_hash +
                  R"(","size":)" + std::to_string(b.bytes.size()) + R"(,"ideApi":"^0.1","permissions":[)" +
                  permissions + R"(],"status":"current","note":""})";
    }
    // Each call serves the same path, which is how a test moves the library on to its next index.
    // The expiry of 4000000000 lies well past the 1800000000 at which the tests set their clock.
    library.serve(
        "/extensions/index.json",
        ext::testing::served_index(
            index_signer(),
            R"({"library":"morvik","counter":)" + std::to_string(counter) +
                R"(,"issued":1,"expires":4000000000,"publishers":[{"id":"morvik","name":"Morvik","key":")" +
                notes_signer().public_key() +
                R"(","status":"current"}],"revoked":{"keys":[],"bundles":[]},"extensions":[{"id":"morvik.notes","name":"Notes","publisher":"morvik","versions":[)" +
                releases + "]}]}"));
  }
  // Read from disk on every call, so it shows what the latest pass wrote, and nullopt as long as
  // no pass has written a report.
  std::optional<AutoUpdateReport> report() const { return read_auto_update_report(store->folder); }
  // Looks at the manifest in the extension's own folder. An update held back for a restart sits
  // under "pending" inside that folder and so doesn't change this answer.
  std::string installed_version() const {
    return Json::parse(morvik::testing::read_file(store->folder / "morvik.notes" / "manifest.json"))["version"];
  }

  // Members are destroyed in reverse order, so the temporary folder, declared first, goes last,
  // after the rig has let go of the store and host that work in it.
  morvik::testing::TempDir dir;
  ext::testing::Library library;
  // The position is what serve_index takes: 0 is 1.0.0, 1 is 1.1.0, 2 is 1.2.0, and 3 is the 1.3.0
  // that can't run here.
  std::vector<NotesBundle> bundles{notes("1.0.0"), notes("1.1.0"), notes("1.2.0"), core_module_notes("1.3.0")};
  std::shared_ptr<ext::testing::RecordingServices> services = std::make_shared<ext::testing::RecordingServices>();
  std::shared_ptr<ExtensionsStore> store = std::make_shared<ExtensionsStore>();
  std::shared_ptr<DesktopExtensionHost> host;
  int updates = 0;
};

TEST(AutoUpdateSetting, ReadsByItsRulesAndAnythingElseIsOff) {
  morvik::testing::TempDir dir;
  const AutoUpdate off{};
  EXPECT_EQ(read_auto_update(dir.path()), off) << "no file";
  // A missing name or time falls back to "" or 0, an unknown key is ignored, and the fields may
  // also come as an array in order. Anything else turns the whole setting off, with no part of it
  // kept: a time of -1 loses a valid "on": true, and so does a repeated key or text after the
  // closing brace.
  const struct {
    const char* text;
    AutoUpdate read;
  } cases[] = {
      {R"({"on": true})", {true, "", 0}},
      {R"({"on": true, "by": "Ada", "at": 12, "later": [1]})", {true, "Ada", 12}},
      {R"([true, "Ada"])", {true, "Ada", 0}},
      {R"({"on": "yes"})", off},
      {R"({"on": true, "on": true})", off},
      {R"({"by": "Ada"})", off},
      {R"({"on": true, "at": -1})", off},
      {R"({"on": true} x)", off},
      {"{", off},
  };
  for (const auto& c : cases) {
    morvik::testing::write_file(dir / "auto-update.json", c.text);
    EXPECT_EQ(read_auto_update(dir.path()), c.read) << c.text;
  }
}

TEST(AutoUpdateSetting, IsStoredWithThePersonAsTheyStandAndRecordedWithTheNameTrimmed) {
  PassRig rig;
  ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
  const auto set = set_auto_update(*rig.store, true, clock);
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(*set, (AutoUpdate{true, " Ada ", 1'800'000'000}));
  // The exact bytes are compared: two-space indentation, the name with its spaces, and no newline
  // at the end.
  EXPECT_EQ(morvik::testing::read_file(rig.store->folder / "auto-update.json"),
            "{\n  \"on\": true,\n  \"by\": \" Ada \",\n  \"at\": 1800000000\n}");
  EXPECT_EQ(read_auto_update(rig.store->folder), *set);
  ASSERT_TRUE(set_auto_update(*rig.store, false, clock));
  const auto events = rig.store->events->recent();
  // Turning the setting on and turning it off are each recorded, oldest first.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "extension-auto-update");
  EXPECT_EQ(events[0].by, "Ada");
  EXPECT_EQ(events[0].summary,
            "Extensions now update themselves when Morvik opens — only fixes: an update that asks for more always "
            "waits for you.");
  EXPECT_EQ(events[1].summary, "Extensions no longer update themselves: each update waits for you in the library.");

  // Nobody yet: written with an empty name, recorded without one.
  std::filesystem::remove(rig.dir / "data" / "person.json");
  ASSERT_TRUE(set_auto_update(*rig.store, true, clock));
  EXPECT_EQ(rig.store->events->recent().back().by, std::nullopt);

  // What stands at the setting's name and cannot be read is set aside with a sentence, not written over.
  std::filesystem::remove(rig.store->folder / "auto-update.json");
  // The folder isn't empty and has the setting's own name, so it can't be read as a file. The real
  // file had to be removed first, since a folder can't be made where a file stands.
  std::filesystem::create_directories(rig.store->folder / "auto-update.json" / "in the way");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(set_auto_update(*rig.store, false, clock));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(
      said.starts_with("extensions: " + (rig.store->folder / "auto-update.json").string() + " could not be read ("))
      << said;
  // The whole folder was moved aside with its content, which leaves the name free for the new
  // setting.
  EXPECT_TRUE(std::filesystem::exists(rig.store->folder / "auto-update.json.unreadable" / "in the way"));
  EXPECT_FALSE(read_auto_update(rig.store->folder).on);
  // Four changes have succeeded so far: on, off, on with nobody named, and off over the unreadable
  // folder.
  EXPECT_EQ(rig.store->events->recent().size(), 4u);

  // Unwritable: refused, not recorded.
  std::filesystem::remove_all(rig.store->folder);
  // With a plain file at the folder's path, the folder can't be created. The count below stays at
  // four because a change that was not stored leaves no event.
  morvik::testing::write_file(rig.store->folder, "a file where the folder goes");
  const auto refused = set_auto_update(*rig.store, true, clock);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("could not be made"), std::string::npos) << refused.error();
  EXPECT_EQ(rig.store->events->recent().size(), 4u);
}

TEST(AutoUpdateReportFile, IsReadOnlyWhenWholeAndWellFormed) {
  morvik::testing::TempDir dir;
  EXPECT_EQ(read_auto_update_report(dir.path()), std::nullopt);
  // An extra key such as "more" does no harm, but every one of the four known fields is needed.
  morvik::testing::write_file(dir / "auto-update-report.json",
                              R"({"at":5,"applied":["a"],"waiting":[],"says":"s","more":1})");
  EXPECT_EQ(read_auto_update_report(dir.path()), (AutoUpdateReport{5, {"a"}, {}, "s"}));
  // In turn: "says" missing, "says" of the wrong type, a repeated key, and text cut short. Each
  // gives no report at all, not one with gaps filled in.
  for (const char* bad : {R"({"at":5,"applied":[],"waiting":[]})", R"({"at":5,"applied":[],"waiting":[],"says":1})",
                          R"({"at":5,"at":5,"applied":[],"waiting":[],"says":"s"})", "[5"}) {
    morvik::testing::write_file(dir / "auto-update-report.json", bad);
    EXPECT_EQ(read_auto_update_report(dir.path()), std::nullopt) << bad;
  }
}

TEST(AutoUpdatePass, AppliesOnlyUpdatesAskingNothingMoreAndNeverCountsOneWaitingForARestart) {
  PassRig rig;
  ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
  // The starting point is installed by hand through an offer and its approval. Version 1.0.0 is
  // approved as asking nothing, and later updates are measured against that.
  rig.serve_index(1, {0});
  ASSERT_TRUE(make_store_offer(*rig.store, "morvik.notes", std::nullopt));
  ASSERT_TRUE(approve_store_offer(*rig.store, rig.bundles[0].content_hash));

  // Off: nothing is asked, written or sent.
  run_extension_auto_update(*rig.store, clock);
  EXPECT_EQ(rig.report(), std::nullopt);
  EXPECT_EQ(rig.updates, 0);
  ASSERT_TRUE(set_auto_update(*rig.store, true, clock));

  // An update asking for more waits for the person, and is not even fetched.
  rig.serve_index(2, {1, 0}, R"("network")");
  run_extension_auto_update(*rig.store, clock);
  EXPECT_EQ(rig.report(),
            (AutoUpdateReport{1'800'000'000,
                              {},
                              {"Notes asks for more than you allowed (network), so its update waits for you."},
                              "Auto-update updated nothing; 1 waits for you."}));
  // The missing file shows that the permissions listed in the index were enough to decide, before
  // any download.
  EXPECT_FALSE(std::filesystem::exists(*ext::waiting_bundle_path(rig.store->folder, rig.bundles[1].content_hash)));
  EXPECT_EQ(rig.installed_version(), "1.0.0");
  EXPECT_EQ(rig.updates, 1);

  // One asking nothing more is applied unattended.
  rig.serve_index(3, {1, 0});
  // This is the same 1.1.0 bundle as before. Only the index entry has changed, now with an empty
  // permission list, and that lets it through.
  run_extension_auto_update(*rig.store, clock);
  const auto applied = rig.report();
  ASSERT_TRUE(applied);
  ASSERT_EQ(applied->applied.size(), 1u) << applied->says;
  EXPECT_NE(applied->applied[0].find("Notes"), std::string::npos) << applied->applied[0];
  EXPECT_EQ(applied->waiting, std::vector<std::string>{});
  EXPECT_EQ(applied->says, "Auto-update updated 1 unattended, as Morvik opened.");
  EXPECT_EQ(rig.installed_version(), "1.1.0");

  // Its files in use, the next one waits for a restart: said as waiting, never as applied.
  rig.host->folder_probe = [](const std::filesystem::path&) -> std::optional<std::string> { return "in use"; };
  // The probe now calls every folder in use, so 1.2.0 can't take the place of 1.1.0 and is held
  // back.
  rig.serve_index(4, {2, 1, 0});
  run_extension_auto_update(*rig.store, clock);
  const auto held = rig.report();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->applied, std::vector<std::string>{});
  ASSERT_EQ(held->waiting.size(), 1u);
  EXPECT_NE(held->waiting[0].find("waits for a restart"), std::string::npos) << held->waiting[0];
  EXPECT_EQ(held->says, "Auto-update updated nothing; 1 waits for you.");
  EXPECT_EQ(rig.installed_version(), "1.1.0");

  // An update whose program this host cannot run is not applied, and the report says why.
  std::filesystem::remove_all(rig.store->folder / "morvik.notes" / "pending");
  rig.host->folder_probe = ext::folder_in_use;
  rig.serve_index(5, {3, 1, 0});
  run_extension_auto_update(*rig.store, clock);
  const auto refused = rig.report();
  ASSERT_TRUE(refused);
  // A refused update is listed under waiting along with its reason, and 1.1.0 stays installed.
  EXPECT_EQ(refused->waiting, std::vector<std::string>{
                                  "Notes was not updated: Notes's program main.wasm was refused: it is a core "
                                  "WebAssembly module, not a component; make it one against the extension interface. "
                                  "(manifest)"});
  EXPECT_EQ(rig.installed_version(), "1.1.0");

  // The library off: said so, nothing asked, still sent.
  ASSERT_TRUE(store_set_online(*rig.store, false));
  // Taken after the library was switched off, so an event sent by the switch itself isn't counted
  // as the pass's own.
  const int sent = rig.updates;
  run_extension_auto_update(*rig.store, clock);
  EXPECT_EQ(rig.report(),
            (AutoUpdateReport{
                1'800'000'000, {}, {}, "Auto-update is on, but the library is off, so nothing was asked of it."}));
  EXPECT_EQ(rig.updates, sent + 1);
}

}  // namespace auto_update_test
}  // namespace morvik::ide
