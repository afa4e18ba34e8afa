/*
 * Exercises the road from the library to an installed extension: choosing a release, showing an
 * offer, installing, updating, rolling back, waiting for a restart and recovering after a kill. A
 * rig serves a signed index and bundle over a local library and asks a fixture host for the offer.
 * The offer is then handed to the install step, which must find the same bytes in the waiting
 * folder. Most checks read what is left on disk, the sentence returned and the events recorded by
 * the host's services, so wording and event order are part of what is held fixed. The last tests
 * run this same executable again as a child, kill it in the middle of a change, and look at its
 * data folder after a simulated start.
 */
#include "extensions-host/library_install.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include "extensions-host/extension_change.hpp"
#include "extensions-host/extension_install.hpp"
#include "extensions-host/fetch.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/library_test_support.hpp"
#include "extensions-host/pending_changes.hpp"
#include "extensions-host/restart.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/library/bundle.hpp"
#include "extensions-model/library/bundle_test_support.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/library/library_state.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace library_install_test {

using Code = LibraryErrorCode;

// Left at its defaults this is a usable release: an empty status is not "yanked", and "^0.1"
// accepts the 0.1.0 interface this host offers. A case spells out just the field it is about.
Release release(std::string version, std::string status = "", std::string ide_api = "^0.1") {
  Release r;
  r.version = std::move(version);
  r.status = std::move(status);
  r.ide_api = std::move(ide_api);
  return r;
}

TEST(FirstUsableVersion, ChoosesTheHighestUsableReleaseTheLaterWinningTies) {
  struct Case {
    std::string label;
    std::vector<Release> releases;
    std::optional<std::string> chosen;
  };
  // Both releases in the tie have the same version text, so the note is what tells them apart; the
  // table alone could not show which one won.
  Release second = release("2.0.0");
  second.note = "second";
  // The first row fails under text comparison, where "1.9.0" sorts above "1.10.0"; as numbers 10
  // beats 9. In the third row 3.0.0 falls to its status and 2.5.0 to "^9", which leaves 2.0.0
  // ahead of 1.0.0.
  const std::vector<Case> cases = {
      {"numbers, not text", {release("1.2.0"), release("1.10.0"), release("1.9.0")}, "1.10.0"},
      {"a tie goes to the later", {release("2.0.0"), second}, "2.0.0"},
      {"yanked and other interfaces are passed over",
       {release("3.0.0", "yanked"), release("2.5.0", "", "^9"), release("2.0.0", "current"), release("1.0.0")},
       "2.0.0"},
      {"an unreadable requirement is not accepted", {release("4.0.0", "", "soon"), release("1.0.0")}, "1.0.0"},
      {"a version that is not three numbers displaces the choice", {release("2.0.0"), release("next")}, "next"},
      {"status differs from yanked only in case", {release("1.0.0", "Yanked")}, "1.0.0"},
      {"all yanked", {release("1.0.0", "yanked")}, std::nullopt},
      {"none", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Reduced to the version so that an empty choice compares equal to an empty expectation.
    const auto got = first_usable_version(c.releases);
    EXPECT_EQ(got ? std::optional(got->version) : std::nullopt, c.chosen) << c.label;
  }
  const auto tie = first_usable_version(std::vector{release("2.0.0"), second});
  EXPECT_EQ(tie->note, "second");
  EXPECT_EQ(yanked_version(release("1.0.0", "yanked"))->version, "1.0.0");
  // The status is matched exactly, in lower case, which agrees with the "Yanked" row above being
  // offered.
  EXPECT_FALSE(yanked_version(release("1.0.0", "YANKED")));
  EXPECT_FALSE(yanked_version(std::nullopt));
}

TEST(WaitingBundlePath, TakesOnlyAContentHash) {
  const std::string hex(64, 'a');
  // The second value mixes upper-case and lower-case digits: it is expected to be taken, and its
  // case kept as written in the file name.
  for (const std::string& digits : {hex, std::string(32, 'A') + std::string(32, 'f')})
    EXPECT_EQ(waiting_bundle_path("/x", "sha256:" + digits),
              std::filesystem::path("/x/.library/waiting/" + digits + ".mvx"));
  // Each value breaks one rule: a letter past f, 63 digits, 65 digits, no prefix. The last has the
  // right length, 3 + 61 = 64 characters, so a length check alone would let "../" into the path;
  // the check of each digit has to refuse it.
  for (const std::string& bad : {"sha256:" + std::string(64, 'g'), "sha256:" + std::string(63, 'a'),
                                 "sha256:" + std::string(65, 'a'), hex, "sha256:../" + std::string(61, 'a')})
    EXPECT_FALSE(waiting_bundle_path("/x", bad)) << bad;
}

// Made at the first call and shared by every rig in the process, so the key that signs the index
// is the one the config and the host's trust name. Another process makes its own, which matters to
// the kill table's children.
const extensions::testing::MinisignCli& library_key() {
  static const extensions::testing::MinisignCli k;
  return k;
}
// Signs bundles, and is apart from the key that signs the index, so a test can put one where the
// other belongs and expect a refusal.
const extensions::testing::MinisignCli& publisher_key() {
  static const extensions::testing::MinisignCli k;
  return k;
}

// A library on this computer listing Notes (morvik.notes, published by morvik) with one release,
// whose index and bundle the test may change before asking.
struct Rig {
  // The config needs the library's address and so is filled here rather than at its declaration.
  // Fetches go through the real `fetch_url` to the local library. `publish` sets the version,
  // file, hash and size of `listed`; the interface and status it leaves alone are set after it.
  Rig() {
    fixture.services->on_fetch = [](FetchRequest request) { return fetch_url(std::move(request)); };
    config = LibraryConfig{"morvik", library.base(), library_key().public_key(), true};
    publish("1.0.0");
    listed.ide_api = "^0.1";
    listed.status = "current";
  }

  // Makes the bundle of `version` holding `files` besides its manifest the one the index lists.
  void publish(const std::string& version, std::map<std::string, std::string> files = {}) {
    // Set last, so it replaces a manifest passed in `files`; the manifest is always the one for
    // `version`.
    files["manifest.json"] = extensions::testing::bundle_manifest(version);
    const std::string made = extensions::testing::gzip(
        extensions::testing::tar_archive(extensions::testing::signed_members(publisher_key(), files, version)));
    // The content hash is found by reading the finished bundle back with the publisher's key, so
    // the index lists the value the host's own reader computes.
    list(version, made, read_bundle(made, publisher_key().public_key(), fixture.host->profile())->content_hash,
         publisher_key().public_key());
  }
  // Makes `made`, the bundle of `version` with this content hash signed by the publisher key
  // `signer`, the one the index lists.
  void list(const std::string& version, std::string made, std::string hash, std::string signer) {
    // The arguments are moved from here, so the lines below read the members and not the
    // parameters: the hash and size listed are those of the bundle now held.
    bundle = std::move(made);
    content_hash = std::move(hash);
    publisher_public = std::move(signer);
    listed.version = version;
    // The index must name the file as id, version and ".mvx"; the "a wrong file" case shows
    // another name refused.
    listed.file = "morvik.notes-" + version + ".mvx";
    listed.content_hash = content_hash;
    listed.size = bundle.size();
  }

  // Serves the index (its counter one higher each time) and the bundle.
  void serve() {
    // Builds the inside of a JSON array: `project:read` and `fs:read` become two quoted strings
    // with a comma between them, and no permissions become an empty array.
    std::string permissions;
    for (const auto& p : listed.permissions) permissions += (permissions.empty() ? "\"" : ",\"") + p + "\"";
    // Values are pasted in without escaping. `revoked_keys` and `revoked_bundles` go straight
    // between brackets, so a test supplies the quotes itself, while the other strings are quoted
    // here. The counter is raised before use and so starts at 1. The issue time 1 and expiry
    // 4000000000 lie on either side of the rig's clock at 1800000000.
    const std::string text =
        R"({"library":"morvik","counter":)" + std::to_string(++counter) +
        R"(,"issued":1,"expires":4000000000,"publishers":[{"id":"morvik","name":"Morvik","key":")" + publisher_public +
        R"(","status":")" + publisher_status + R"("}],"revoked":{"keys":[)" + revoked_keys + R"(],"bundles":[)" +
        revoked_bundles + R"(]},"extensions":[{"id":"morvik.notes","name":"Notes","publisher":")" + publisher +
        R"(","versions":[{"version":")" + listed.version + R"(","file":")" + listed.file + R"(","contentHash":")" +
        listed.content_hash + R"(","size":)" + std::to_string(listed.size) + R"(,"ideApi":")" + listed.ide_api +
        R"(","permissions":[)" + permissions + R"(],"status":")" + listed.status + R"(","note":")" + listed.note +
        R"("}]}]})";
    library.serve("/extensions/index.json", extensions::testing::served_index(library_key(), text));
    // Served under whatever name the index lists, even one a test has spoilt, so a refusal there
    // is about the name and not about a bundle that could not be found.
    library.serve("/extensions/bundles/" + listed.file, bundle);
  }

  // Publishes `version` with `readme` and installs it from the library as the person approves it.
  std::expected<std::string, std::string> install(const std::string& version, const std::string& readme) {
    // The readme differs between versions, so reading it back from the installed files tells which
    // version is in place.
    publish(version, {{"readme.txt", readme}});
    const auto shown = offer();
    // A fatal gtest assertion needs a function returning void, so a failed offer is thrown
    // instead; gtest reports the exception as a failure of the running test.
    if (!shown) throw std::runtime_error(shown.error().message);
    return install_from_library(fixture.host, *shown, false, clock);
  }

  // Serves the index and the bundle, then asks for the offer.
  std::expected<ExtensionOffer, LibraryError> offer(const std::optional<std::string>& version = std::nullopt) {
    // Served anew at each request, so changes a test made to `listed` or the revocations since the
    // last one take effect, under a higher counter.
    serve();
    return fetch_and_install_from_library(*fixture.host, config, "morvik.notes", version, {}, clock);
  }
  std::filesystem::path waiting() const {
    // Built from the hash of the real bundle and not from `listed.content_hash`. When a case lists
    // a false hash, this still points to where the served bytes would have been kept.
    return *waiting_bundle_path(fixture.host->extensions_folder(), content_hash);
  }

  // Members are destroyed in reverse order, so the host fixture goes before the library it fetches
  // from.
  testing::Library library;
  testing::HostFixture fixture;
  // Optional so that a test can reset it and stand for a host with no library at all.
  std::optional<LibraryConfig> config;
  // Stands still unless a test moves it, so the time in a kept record can be compared exactly.
  ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
  std::string bundle;
  std::string content_hash;
  std::string publisher_public;
  // What the index says, while `bundle`, `content_hash` and `publisher_public` are set from what
  // is served. The refusal cases work by making the two disagree after `publish` has made them
  // agree.
  Release listed;
  std::string publisher = "morvik";
  std::string publisher_status = "current";
  std::string revoked_keys;
  std::string revoked_bundles;
  std::uint64_t counter = 0;
};

// Showing an offer keeps the bundle byte for byte and posts no event. Naming the version gives the
// same release as leaving the choice to the host.
TEST(FetchAndInstallFromLibrary, OffersTheListedBundleAndKeepsItsBytes) {
  Rig rig;
  const auto offer = rig.offer();
  ASSERT_TRUE(offer) << offer.error().message;
  EXPECT_EQ(offer->manifest.id, "morvik.notes");
  EXPECT_EQ(offer->content_hash, rig.content_hash);
  EXPECT_EQ(offer->library_part, (LibraryPart{publisher_key().public_key(), false, rig.bundle.size()}));
  EXPECT_EQ(morvik::testing::read_file(rig.waiting()), rig.bundle);
  EXPECT_TRUE(rig.fixture.services->calls().events.empty());
  EXPECT_EQ(rig.offer("1.0.0")->manifest.version, "1.0.0");
}

// Each case spoils one thing in a library that is otherwise in order, so the expected code can be
// traced to that change alone.
TEST(FetchAndInstallFromLibrary, RefusesWhatTheIndexDoesNotVouchForAndSaysSoOnce) {
  struct Case {
    std::string label;
    std::function<void(Rig&)> change;
    std::optional<std::string> version;
    LibraryError expected;
  };
  // An empty message in a row means that just the code is compared. Naming a version changes the
  // answer: with every release yanked or unsuitable, an unnamed request speaks of all versions, a
  // named one of that release and its reason.
  const std::vector<Case> cases = {
      {"another version asked", [](Rig&) {}, "2.0.0", {"Notes 2.0.0 is not in the library.", Code::not_indexed}},
      {"yanked with a note",
       [](Rig& r) {
         r.listed.status = "yanked";
         r.listed.note = "it lost notes";
       },
       "1.0.0",
       {"Notes 1.0.0 was withdrawn by its publisher (it lost notes); it is not offered.", Code::yanked}},
      {"every version yanked",
       [](Rig& r) { r.listed.status = "yanked"; },
       std::nullopt,
       {"Every version of Notes was withdrawn by its publisher; none is offered.", Code::yanked}},
      {"built for another interface",
       [](Rig& r) { r.listed.ide_api = "^2"; },
       std::nullopt,
       {"Notes needs a newer host: no version of it is built for this one (0.1.0).", Code::incompatible}},
      {"built for another interface, asked by name",
       [](Rig& r) { r.listed.ide_api = "^2"; },
       "1.0.0",
       {"Notes 1.0.0 is built for the extension interface ^2, and this host offers 0.1.0.", Code::incompatible}},
      {"a wrong file",
       [](Rig& r) { r.listed.file = "notes.mvx"; },
       std::nullopt,
       {"The library's index names Notes 1.0.0's file notes.mvx, not morvik.notes-1.0.0.mvx.", Code::not_an_index}},
      {"a permission mismatch",
       [](Rig& r) {
         // Listed out of order and with `fs:read` twice, yet the message says "fs:read,
         // project:read": the names are compared and shown as an ordered set, so a repeat or
         // another order is not itself a mismatch.
         r.listed.permissions = {"project:read", "fs:read", "fs:read"};
       },
       std::nullopt,
       {"The library listed Notes 1.0.0 as asking fs:read, project:read, and its bundle asks nothing; it was not "
        "offered.",
        Code::not_indexed}},
      {"another content hash",
       [](Rig& r) { r.listed.content_hash = "sha256:" + std::string(64, '0'); },
       std::nullopt,
       {"The bundle served for Notes 1.0.0 is not the one the library's index lists, so it was not offered.",
        Code::not_indexed}},
      {"larger than listed", [](Rig& r) { r.listed.size = r.bundle.size() - 1; }, std::nullopt, {"", Code::too_large}},
      {"a publisher not first-party", [](Rig& r) { r.publisher = "someone"; }, std::nullopt, {"", Code::not_enrolled}},
      {"a revoked key",
       [](Rig& r) { r.revoked_keys = "\"" + publisher_key().public_key() + "\""; },
       std::nullopt,
       {"", Code::revoked_key}},
  };
  for (const auto& c : cases) {
    // A fresh rig for each row keeps the event count below at exactly this row's refusal.
    Rig rig;
    c.change(rig);
    const auto got = rig.offer(c.version);
    ASSERT_FALSE(got) << c.label;
    EXPECT_EQ(got.error().code, c.expected.code) << c.label << ": " << got.error().message;
    if (!c.expected.message.empty()) {
      EXPECT_EQ(got.error().message, c.expected.message) << c.label;
    }
    // One refusal posts one event, although several checks lie on the way to it.
    const auto events = rig.fixture.services->calls().events;
    ASSERT_EQ(events.size(), 1u) << c.label;
    EXPECT_EQ(events[0].kind, "library-refused");
    // The event carries the text from `install_error_text`, not the bare message, so the two are
    // compared through that function.
    EXPECT_EQ(events[0].summary, "The library refused installing morvik.notes: " + install_error_text(got.error()))
        << c.label;
    // A bundle that was fetched and then refused must not stay in the waiting folder, where an
    // install would look for it.
    EXPECT_FALSE(std::filesystem::exists(rig.waiting())) << c.label;
  }
}

// Library-off is the refusal that posts no event. Both ways to it are tried: no config given, and
// a config whose saved state says off.
TEST(FetchAndInstallFromLibrary, AsksNothingWhenThereIsNoLibraryOrItIsOff) {
  Rig rig;
  rig.config.reset();
  EXPECT_EQ(rig.offer().error(), (LibraryError{"This host has no library.", Code::library_off}));
  Rig off;
  // The first field, false, is what turns the library off; the config itself is left in place.
  ASSERT_TRUE(write_library_state(off.fixture.host->extensions_folder(), Saved{false, std::nullopt, 0, {}}));
  EXPECT_EQ(off.offer().error(),
            (LibraryError{"The library is off: turn it on in the extension settings. Nothing was asked of anyone.",
                          Code::library_off}));
  EXPECT_TRUE(rig.fixture.services->calls().events.empty());
  EXPECT_TRUE(off.fixture.services->calls().events.empty());
  // No stored index shows that the refusal came before an index was fetched and written.
  EXPECT_FALSE(std::filesystem::exists(stored_index_path(off.fixture.host->extensions_folder())));
}

// The version alone does not make an extension already installed: other bytes under the same
// version number are offered, and the offer names the version in place.
TEST(FetchAndInstallFromLibrary, RefusesOnlyTheSameVersionWithTheSameHash) {
  Rig rig;
  const auto folder = rig.fixture.host->extensions_folder() / "morvik.notes";
  // Writes an installed extension by hand as a manifest and a choices file. The recorded content
  // hash is the one thing that varies, as it is what the offer is compared with.
  const auto install = [&](const std::string& hash) {
    morvik::testing::write_file(folder / "manifest.json", extensions::testing::bundle_manifest());
    morvik::testing::write_file(folder / "choices.json", R"({"enabled":true,"granted":{},"grantedAt":0,)"
                                                         R"("grantedBy":"Ada","contentHash":")" +
                                                             hash + R"("})");
  };
  install("sha256:" + std::string(64, '1'));
  const auto again = rig.offer();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->installed_version, "1.0.0");
  install(rig.content_hash);
  EXPECT_EQ(rig.offer().error(), (LibraryError{"Notes 1.0.0 is already installed.", Code::already_installed}));
}

// The fields are set in one order and expected in another. The result is not alphabetical either,
// as `fs:read` comes before `events:subscribe`, so a sort by name would break it. An empty reason
// or path list still counts as asking.
TEST(AskedPermissionNames, FollowTheFixedOrderOfThePermissionKeys) {
  Manifest manifest;
  manifest.permissions.project_read = Reason{};
  manifest.permissions.fs_read = Paths{};
  manifest.permissions.events_subscribe = EventKinds{};
  EXPECT_EQ(asked_permission_names(manifest),
            (std::vector<std::string>{"fs:read", "events:subscribe", "project:read"}));
  EXPECT_TRUE(asked_permission_names(Manifest{}).empty());
}

// The version gone back to appears in the event and not in the returned sentence; both end with
// the same message and code.
TEST(LibraryNote, SaysTheRollBackWasRefusedAndPostsIt) {
  Rig rig;
  EXPECT_EQ(library_note(*rig.fixture.host, "morvik.notes", "0.9.0", {"Gone.", Code::revoked_bundle}, rig.clock),
            "morvik.notes was not rolled back: Gone. (revoked-bundle)");
  const auto events = rig.fixture.services->calls().events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].summary, "The library refused going back to morvik.notes 0.9.0: Gone. (revoked-bundle)");
}

// Flattens each event to kind, summary and person, with "-" where no one is named, so a whole
// history can be compared as text.
std::vector<std::string> event_lines(const Rig& rig) {
  std::vector<std::string> lines;
  for (const auto& event : rig.fixture.services->calls().events)
    lines.push_back(event.kind + " | " + event.summary + " | " + event.by.value_or("-"));
  return lines;
}

// Follows one extension through three versions: a first install, an update by a person and an
// unattended update. Each step builds on the folder the one before left.
TEST(InstallFromLibrary, InstallsThenUpdatesKeepingTheVersionBeforeForGoingBack) {
  Rig rig;
  const std::filesystem::path home = rig.fixture.folder("morvik.notes");
  // `notes/a.txt` is in this version alone, so that the update can show the files folder is
  // replaced and not merged.
  rig.publish("1.0.0", {{"readme.txt", "one"}, {"notes/a.txt", "a"}});
  // Copied now because the next `publish` overwrites `rig.bundle`, and the kept file must equal
  // the bytes of the first version.
  const std::string first = rig.bundle;
  const auto offer = rig.offer();
  ASSERT_TRUE(offer) << offer.error().message;
  const auto installed = install_from_library(rig.fixture.host, *offer, false, rig.clock);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, "Installed Notes 1.0.0. It asks to be allowed nothing. From the library.");
  EXPECT_EQ(morvik::testing::read_file(home / "files" / "notes" / "a.txt"), "a");
  EXPECT_EQ(morvik::testing::read_file(home / "kept" / "1.0.0.mvx"), first);
  // The waiting copy is used up by the install; what remains for going back is the one under
  // `kept`.
  EXPECT_FALSE(std::filesystem::exists(rig.waiting()));
  const KeptRecord kept = read_kept_versions(rig.fixture.host->extensions_folder(), "morvik.notes");
  ASSERT_TRUE(kept.current);
  // The record's last two values are the bundle's size and the rig's clock in seconds at the
  // install.
  EXPECT_EQ(*kept.current,
            (Kept{"1.0.0", rig.content_hash, publisher_key().public_key(), first.size(), 1'800'000'000}));
  EXPECT_FALSE(kept.previous);
  EXPECT_EQ(event_lines(rig),
            std::vector<std::string>{
                "extension-installed | Notes (morvik.notes 1.0.0) was installed from the library. | Ada"});

  rig.publish("1.1.0", {{"readme.txt", "two"}});
  const auto update = rig.offer();
  ASSERT_TRUE(update) << update.error().message;
  const auto updated = install_from_library(rig.fixture.host, *update, false, rig.clock);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(*updated,
            "Updated Notes from 1.0.0 to 1.1.0. Installed Notes 1.1.0. It asks to be allowed nothing. 1.0.0 is kept, "
            "so you can roll back.");
  EXPECT_EQ(morvik::testing::read_file(home / "files" / "readme.txt"), "two");
  // The folder that came with 1.0.0 is gone, so nothing of the old version is left among the new
  // files.
  EXPECT_FALSE(std::filesystem::exists(home / "files" / "notes"));
  EXPECT_TRUE(std::filesystem::exists(home / "kept" / "1.0.0.mvx"));
  EXPECT_TRUE(std::filesystem::exists(home / "kept" / "1.1.0.mvx"));
  const KeptRecord after = read_kept_versions(rig.fixture.host->extensions_folder(), "morvik.notes");
  ASSERT_TRUE(after.current && after.previous);
  EXPECT_EQ(after.current->version, "1.1.0");
  EXPECT_EQ(after.previous->version, "1.0.0");
  const auto now = read_installed_extension(rig.fixture.host->extensions_folder(), "morvik.notes",
                                            rig.fixture.host->profile(), rig.fixture.host->desktop_checks());
  ASSERT_TRUE(now && *now);
  EXPECT_EQ((*now)->manifest.version, "1.1.0");
  // `rig.content_hash` is by now that of 1.1.0, so this ties the choices file to the new bundle
  // and not the first one.
  EXPECT_EQ((*now)->choices.content_hash, rig.content_hash);
  EXPECT_EQ((*now)->choices.granted_by, "Ada");

  // Unattended: the same words with the unattended note, no one named in the events, and only the
  // current and previous bundles kept.
  rig.publish("1.2.0", {{"readme.txt", "three"}});
  const auto quiet = rig.offer();
  ASSERT_TRUE(quiet) << quiet.error().message;
  // The third argument marks the install as unattended. It changes the sentence and leaves the
  // event without a person.
  const auto applied = install_from_library(rig.fixture.host, *quiet, true, rig.clock);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied,
            "Updated Notes from 1.1.0 to 1.2.0, unattended: it asks for nothing it was not already allowed. Installed "
            "Notes 1.2.0. It asks to be allowed nothing. 1.1.0 is kept, so you can roll back.");
  // After three versions 1.1.0 and 1.2.0 remain, and the oldest bundle is removed.
  EXPECT_FALSE(std::filesystem::exists(home / "kept" / "1.0.0.mvx"));
  const auto events = event_lines(rig);
  // The first install posted one event and each update two, so 1 + 2 + 2 = 5; the updates' own
  // events are at indexes 2 and 4.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[2], "extension-updated | Notes (morvik.notes) went from 1.0.0 to 1.1.0, from the library. | Ada");
  EXPECT_EQ(events[4],
            "extension-updated | Notes (morvik.notes) went from 1.1.0 to 1.2.0, from the library, unattended: it asks "
            "for nothing it was not already allowed. | -");
}

// Between the offer and the install something changes, in the offer, on the disk or in the
// library's index. The install has to check again and leave the extension's folder uncreated.
TEST(InstallFromLibrary, RefusesWhatIsNoLongerWhatWasShownAndChangesNothing) {
  struct Case {
    std::string label;
    std::function<void(Rig&, ExtensionOffer&)> change;
    std::string answer;
    std::optional<std::string> refused;  // the library-refused event's summary
  };
  // Shared by the returned answer and the event, which differ just in what stands before it.
  const std::string tampered = "What is kept is not what you were shown, so nothing was installed. (tampered)";
  // An empty answer means that neither the wording nor the event count is checked for that row,
  // just that the install fails. A row with an answer and no event text must post nothing.
  const std::vector<Case> cases = {
      {"not from the library", [](Rig&, ExtensionOffer& o) { o.library_part.reset(); },
       "That install is not from the library.", std::nullopt},
      {"an unreadable hash", [](Rig&, ExtensionOffer& o) { o.content_hash = "sha256:" + std::string(63, 'a'); },
       "That install's content hash cannot be read.", std::nullopt},
      {"the waiting bundle gone", [](Rig& r, ExtensionOffer&) { std::filesystem::remove(r.waiting()); },
       "What was shown of Notes is no longer kept on this computer, so nothing was installed. Look in the library "
       "again.",
       std::nullopt},
      {"another description shown", [](Rig&, ExtensionOffer& o) { o.manifest.description = "Other"; },
       "Notes was not installed: " + tampered, "The library refused installing Notes 1.0.0: " + tampered},
      {"another key shown", [](Rig&, ExtensionOffer& o) { o.library_part->publisher_key = library_key().public_key(); },
       "", std::nullopt},
      {"the key revoked since",
       [](Rig& r, ExtensionOffer&) {
         // The offer was made before the revocation. Fetching the index again stores the newer
         // one, so the install meets a revoked key although the bundle and the offer are
         // unchanged. The fatal assertion in this lambda leaves the lambda and not the test.
         r.fixture.host->library_trust = LibraryTrust{"morvik", library_key().public_key()};
         r.revoked_keys = "\"" + publisher_key().public_key() + "\"";
         r.serve();
         ASSERT_TRUE(fetch_library_index(*r.fixture.host, *r.config, r.clock));
       },
       "Notes was not installed: morvik's signing key has been revoked since you were shown it. (revoked-key)",
       "The library refused installing Notes 1.0.0: morvik's signing key has been revoked since you were shown it. "
       "(revoked-key)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    auto offer = rig.offer();
    ASSERT_TRUE(offer) << offer.error().message;
    c.change(rig, *offer);
    // Counted after the change, so events posted by the change itself are not taken for the
    // install's.
    const std::size_t before = rig.fixture.services->calls().events.size();
    const auto got = install_from_library(rig.fixture.host, *offer, false, rig.clock);
    ASSERT_FALSE(got);
    if (!c.answer.empty()) {
      EXPECT_EQ(got.error(), c.answer);
    }
    // Nothing was installed in this rig before, so the mere existence of the folder would show a
    // half-done install.
    EXPECT_FALSE(std::filesystem::exists(rig.fixture.folder("morvik.notes")));
    const auto events = rig.fixture.services->calls().events;
    if (c.refused) {
      ASSERT_EQ(events.size(), before + 1);
      EXPECT_EQ(events.back().summary, *c.refused);
    } else if (!c.answer.empty()) {
      EXPECT_EQ(events.size(), before);
    }
  }
}

// Going back swaps the current and previous versions, so the version left can be returned to. The
// bundle gone back to is read and checked again each time, not trusted for having been installed
// once.
TEST(RollBackExtension, GoesBackToTheKeptVersionAndRefusesATamperedOne) {
  Rig rig;
  const std::filesystem::path home = rig.fixture.folder("morvik.notes");
  ASSERT_TRUE(rig.install("1.0.0", "one"));
  // After a single install there is no previous version, and the answer is a plain refusal.
  EXPECT_EQ(roll_back_extension(rig.fixture.host, "morvik.notes", rig.clock).error(),
            "No other version of Notes is kept on this computer to go back to.");
  ASSERT_TRUE(rig.install("1.1.0", "two"));

  const auto back = roll_back_extension(rig.fixture.host, "morvik.notes", rig.clock);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, "Notes is at 1.0.0 again. 1.1.0 is kept beside it, so you can return to it.");
  EXPECT_EQ(morvik::testing::read_file(home / "files" / "readme.txt"), "one");
  const KeptRecord kept = read_kept_versions(rig.fixture.host->extensions_folder(), "morvik.notes");
  ASSERT_TRUE(kept.current && kept.previous);
  EXPECT_EQ(kept.current->version, "1.0.0");
  EXPECT_EQ(kept.previous->version, "1.1.0");
  EXPECT_EQ(event_lines(rig).back(),
            "extension-rolled-back | Notes (morvik.notes) went back from 1.1.0 to 1.0.0. | Ada");

  // The kept 1.1.0 changed on this computer: nothing moves, and the refusal is posted.
  morvik::testing::write_file(home / "kept" / "1.1.0.mvx", "not a bundle");
  // The current version is 1.0.0 here, so this call aims at the spoilt 1.1.0. The readme below
  // still says "one", as the check comes before files are moved.
  const auto refused = roll_back_extension(rig.fixture.host, "morvik.notes", rig.clock);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Notes was not rolled back: ")) << refused.error();
  EXPECT_TRUE(event_lines(rig).back().starts_with("library-refused | The library refused going back to Notes 1.1.0: "))
      << event_lines(rig).back();
  EXPECT_EQ(morvik::testing::read_file(home / "files" / "readme.txt"), "one");
  // A missing bundle is told apart from a changed one: the answer gives the system's reason for
  // not reading it.
  std::filesystem::remove(home / "kept" / "1.1.0.mvx");
  EXPECT_EQ(roll_back_extension(rig.fixture.host, "morvik.notes", rig.clock).error(),
            "Notes 1.1.0 is no longer kept on this computer (No such file or directory (os error 2)).");
  EXPECT_EQ(roll_back_extension(rig.fixture.host, "morvik.none", rig.clock).error(), "morvik.none is not installed.");
}

// A folder whose files a process holds open is in use, as the system would tell where an open file
// pins its folder.
std::optional<std::string> held_open(const std::filesystem::path& folder) {
  // Put in place of the host's own probe, so that waiting can be tested where the system lets an
  // open file's folder be moved. The text returned becomes the reason quoted in the waiting
  // messages.
  if (platform::file_holders(folder).empty()) return std::nullopt;
  return "a file in it is open (held)";
}

// A child process holding `file` open until it is killed.
struct Holding {
  // The shell opens the file as descriptor 3 and then becomes `sleep` through `exec`, so the
  // descriptor and the process id stay the same and the holder is named sleep. The path stands in
  // single quotes and so must not contain one.
  explicit Holding(const std::filesystem::path& file)
      : child(*platform::spawn({.program = "/bin/sh",
                                .args = {"-c", "exec 3< '" + file.string() + "'; exec sleep 600"},
                                .out = platform::Stdio::null()})) {
    // Spawning returns before the shell has opened the file. This polls until the holder is
    // visible, for 1000 turns of 5 ms or about 5 seconds, so a test does not start its update too
    // early.
    for (int i = 0; i < 1000 && platform::file_holders(file.parent_path()).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Holding() { release(); }
  // Called by tests and again by the destructor; `done` makes the second call do nothing. Waiting
  // for the killed child makes sure its descriptor is closed before the test goes on.
  void release() {
    if (done) return;
    child.signal(SIGKILL);
    (void)child.wait();
    done = true;
  }
  platform::Child child;
  bool done = false;
};

// One extension is taken through every way a waiting change can end: still held, applied by a
// restart, dropped by a second roll back, applied at start-up, and refused because its bundle
// changed. Each part starts from the versions the part before left.
TEST(InstallFromLibrary, AnUpdateOrRollBackWhileAFileIsOpenWaitsAndARestartOrStartUpAppliesIt) {
  Rig rig;
  rig.fixture.host->folder_probe = held_open;
  const std::filesystem::path home = rig.fixture.folder("morvik.notes");
  const auto& folder = rig.fixture.host->extensions_folder();
  ASSERT_TRUE(rig.install("1.0.0", "one"));
  const std::string first = rig.bundle;

  // Held open, the update waits with its bundle; 1.0.0 stays as it was.
  auto holding = std::make_unique<Holding>(home / "files" / "readme.txt");
  rig.publish("1.1.0", {{"readme.txt", "two"}});
  const auto quiet = rig.offer();
  ASSERT_TRUE(quiet) << quiet.error().message;
  // The unattended step returns the waiting sentence as an error, where the attended install below
  // returns the same sentence as a success.
  EXPECT_EQ(library_install_step(rig.fixture.host, rig.clock)(*rig.fixture.host, *quiet, true).error(),
            "Notes 1.1.0 waits for a restart, because a file in it is open (held); 1.0.0 runs until then.")
      << "an unattended update left waiting is not counted as applied";
  // An empty name records that no person asked for the change. The attended request that follows,
  // for the same version, is taken while this one still waits.
  EXPECT_EQ(read_pending_change(folder, "morvik.notes")->by, "");
  const auto waits = rig.install("1.1.0", "two");
  ASSERT_TRUE(waits) << waits.error();
  EXPECT_EQ(*waits, "Notes 1.1.0 waits for a restart, because a file in it is open (held); 1.0.0 runs until then.");
  EXPECT_EQ(morvik::testing::read_file(home / "files" / "readme.txt"), "one");
  // The bundle now waits inside the extension's own folder and no longer among the library's
  // waiting bundles, so the pending change does not depend on the offer's copy.
  EXPECT_EQ(morvik::testing::read_file(home / "pending" / "bundle.mvx"), rig.bundle);
  EXPECT_FALSE(std::filesystem::exists(rig.waiting()));
  EXPECT_EQ(event_lines(rig).back(),
            "extension-waits | Notes (morvik.notes): Notes 1.1.0 waits for a restart, because a file in it is open "
            "(held); 1.0.0 runs until then. | Ada");
  const auto waiting = read_pending_change(folder, "morvik.notes");
  ASSERT_TRUE(waiting && waiting->apply);
  // The pending change already holds both records as they are to be once it is applied: 1.1.0
  // current and 1.0.0 previous.
  EXPECT_EQ(std::get<ApplyLibrary>(*waiting->apply).current.version, "1.1.0");
  EXPECT_EQ(std::get<ApplyLibrary>(*waiting->apply).previous->version, "1.0.0");

  // A restart while it is still held says who holds it.
  const auto still = restart_extension(rig.fixture.host, "morvik.notes", rig.clock);
  ASSERT_TRUE(still) << still.error();
  EXPECT_EQ(still->says,
            "Notes was restarted. Its change to 1.1.0 still waits, because a file in it is open (held). "
            "Held by sleep (" +
                std::to_string(holding->child.pid()) + ").");
  ASSERT_TRUE(still->still_waits);
  ASSERT_EQ(still->still_waits->held_by.size(), 1u);
  EXPECT_TRUE(still->still_waits->held_by[0].ide);

  // Let go, the restart applies it all at once, with the versions kept for going back.
  holding->release();
  // With the file free, the same call applies the files and the kept records together and removes
  // the pending folder.
  const auto applied = restart_extension(rig.fixture.host, "morvik.notes", rig.clock);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->says, "Notes was restarted. It went from 1.0.0 to 1.1.0, as it waited to.");
  ASSERT_TRUE(applied->applied);
  EXPECT_EQ(morvik::testing::read_file(home / "files" / "readme.txt"), "two");
  EXPECT_FALSE(std::filesystem::exists(home / "pending"));
  KeptRecord kept = read_kept_versions(folder, "morvik.notes");
  ASSERT_TRUE(kept.current && kept.previous);
  EXPECT_EQ(kept.current->version, "1.1.0");
  EXPECT_EQ(kept.previous->version, "1.0.0");
  EXPECT_EQ(morvik::testing::read_file(home / "kept" / "1.0.0.mvx"), first);

  // A roll back while held waits; rolling back again drops it instead of going back.
  holding = std::make_unique<Holding>(home / "files" / "readme.txt");
  // With the file held a roll back is put off as an update is. A second roll back before the
  // restart cancels the first, so the version stays at 1.1.0 instead of moving again.
  EXPECT_EQ(roll_back_extension(rig.fixture.host, "morvik.notes", rig.clock).value(),
            "Notes goes back to 1.0.0 at the next restart, because a file in it is open (held); 1.1.0 runs until "
            "then.");
  EXPECT_EQ(roll_back_extension(rig.fixture.host, "morvik.notes", rig.clock).value(),
            "Notes stays at 1.1.0. The change to 1.0.0 that waited for a restart was dropped.");
  EXPECT_EQ(event_lines(rig).back(),
            "extension-rolled-back | Notes (morvik.notes) stays at 1.1.0: the change to 1.0.0 that waited for a "
            "restart was dropped. | Ada");
  EXPECT_FALSE(std::filesystem::exists(home / "pending"));
  EXPECT_EQ(morvik::testing::read_file(home / "files" / "readme.txt"), "two");

  // Kept waiting again, the next start applies it once its files are free.
  ASSERT_TRUE(roll_back_extension(rig.fixture.host, "morvik.notes", rig.clock));
  // Start-up finds the file still held and applies nothing, but the change is not lost: the same
  // call after the release applies it.
  EXPECT_EQ(apply_waiting_changes_at_start(*rig.fixture.host, rig.clock), std::vector<std::string>{});
  holding->release();
  EXPECT_EQ(apply_waiting_changes_at_start(*rig.fixture.host, rig.clock), std::vector<std::string>{"morvik.notes"});
  EXPECT_EQ(morvik::testing::read_file(home / "files" / "readme.txt"), "one");
  kept = read_kept_versions(folder, "morvik.notes");
  ASSERT_TRUE(kept.current && kept.previous);
  EXPECT_EQ(kept.current->version, "1.0.0");
  EXPECT_EQ(kept.previous->version, "1.1.0");
  EXPECT_FALSE(std::filesystem::exists(home / "pending"));

  // A kept bundle that changed while it waited is not applied, and no longer waits.
  holding = std::make_unique<Holding>(home / "files" / "readme.txt");
  ASSERT_TRUE(roll_back_extension(rig.fixture.host, "morvik.notes", rig.clock));
  holding->release();
  // The copy under `pending` is spoilt, not the one under `kept`, so this shows that the pending
  // bytes are checked again when they are applied.
  morvik::testing::write_file(home / "pending" / "bundle.mvx", "not a bundle");
  const auto refused = restart_extension(rig.fixture.host, "morvik.notes", rig.clock);
  // The restart counts as done even though the change was refused; the refusal is told in its
  // sentence and the pending folder is removed, so the next start does not try it again.
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_TRUE(refused->says.starts_with("Notes was restarted. Its change that waited was not applied: "))
      << refused->says;
  EXPECT_TRUE(refused->says.ends_with(" 1.0.0 stays.")) << refused->says;
  EXPECT_FALSE(std::filesystem::exists(home / "pending"));
  EXPECT_EQ(morvik::testing::read_file(home / "files" / "readme.txt"), "one");
}

// An update that waited for a restart is held at the next start to what the library has revoked
// since, as every other road of putting a version in place is, and start-up says what became of it.
TEST(InstallFromLibrary, AtStartUpAWaitingUpdateIsCheckedAgainstWhatTheLibraryRevokedSince) {
  struct Case {
    std::string label;
    std::function<void(Rig&)> revoke;
    std::string event;  // the last event of the start
    std::string readme;
  };
  // The first row revokes nothing and shows that the update would have been applied, so the other
  // two fail for the revocation alone. The lambdas run once 1.1.0 is pending, so `r.content_hash`
  // is the hash of the waiting bundle.
  const std::vector<Case> cases = {
      {"nothing revoked", [](Rig&) {},
       "extension-updated | Notes (morvik.notes) went from 1.0.0 to 1.1.0, at the restart it waited for. | Ada", "two"},
      {"its bundle revoked", [](Rig& r) { r.revoked_bundles = "\"" + r.content_hash + "\""; },
       "extension-failed | Notes's change that waited for a restart was not applied: The library has revoked this "
       "bundle (" +
           std::string("sha256:") + "…); it is not installed. 1.0.0 stays. | -",
       "one"},
      {"its key revoked", [](Rig& r) { r.revoked_keys = "\"" + publisher_key().public_key() + "\""; },
       "extension-failed | Notes's change that waited for a restart was not applied: the key that signed it has been "
       "revoked since. 1.0.0 stays. | -",
       "one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    // Names the library and the key its index is signed with, so that the host can be held at
    // start-up to the index it has stored.
    rig.fixture.host->library_trust = LibraryTrust{"morvik", library_key().public_key()};
    rig.fixture.host->folder_probe = held_open;
    const std::filesystem::path home = rig.fixture.folder("morvik.notes");
    ASSERT_TRUE(rig.install("1.0.0", "one"));
    auto holding = std::make_unique<Holding>(home / "files" / "readme.txt");
    ASSERT_TRUE(rig.install("1.1.0", "two"));
    ASSERT_TRUE(std::filesystem::exists(home / "pending" / "bundle.mvx"));
    // The file is let go before start-up; otherwise the update would go on waiting and the
    // revocation would not be what decided the outcome.
    holding->release();
    c.revoke(rig);
    rig.serve();
    // Fetched after the update began to wait, so the stored index knows of a revocation the offer
    // could not have met.
    ASSERT_TRUE(fetch_library_index(*rig.fixture.host, *rig.config, rig.clock));

    const auto applied = apply_waiting_changes_at_start(*rig.fixture.host, rig.clock);
    EXPECT_EQ(applied.size(), c.readme == "two" ? 1u : 0u);
    std::string last = event_lines(rig).back();
    // "(sha256:" is 8 characters long, so the 12 removed are the first digits of the hash shown.
    // They depend on the key made for this run, so the expected text leaves them out and keeps
    // just the ellipsis.
    if (const auto at = last.find("(sha256:"); at != std::string::npos) last.erase(at + 8, 12);
    EXPECT_EQ(last, c.event);
    EXPECT_EQ(morvik::testing::read_file(home / "files" / "readme.txt"), c.readme);
    EXPECT_FALSE(std::filesystem::exists(home / "pending")) << "it no longer waits";
  }
}

// The files of Notes at `version`: 24 of 300 KB, each beginning with its version.
std::map<std::string, std::string> notes_files(const std::string& version) {
  std::map<std::string, std::string> files;
  for (int a = 0; a < 24; ++a)
    files["notes/" + std::to_string(a) + ".txt"] = version + ":" + std::string(300 << 10, char('a' + a));
  return files;
}

// Writes into `folder` the bundles of Notes 1.0.0 and 1.1.0 with `notes_files`, each as
// "<version>.mvx" beside its content hash in "<version>.hash", and the key that signed them in
// "publisher": the kill table's children list these rather than each make and sign them again.
void make_notes_bundles(const std::filesystem::path& folder) {
  for (const std::string version : {"1.0.0", "1.1.0"}) {
    // Each version has a rig of its own, but both are signed by the one publisher key of this
    // process, so a single "publisher" file serves for both.
    Rig rig;
    rig.publish(version, notes_files(version));
    morvik::testing::write_file(folder / (version + ".mvx"), rig.bundle);
    morvik::testing::write_file(folder / (version + ".hash"), rig.content_hash);
  }
  morvik::testing::write_file(folder / "publisher", publisher_key().public_key());
}

// The child of the kill table below, in a data folder of its own: installs Notes 1.0.0 from the
// library and updates it to 1.1.0, the update the last step; for MORVIK_LIBRARY_CHANGE=roll-back it
// then goes back to 1.0.0 as its last step instead. The library lists the bundles made in
// MORVIK_LIBRARY_BUNDLES. Before the last step it names its data folder in MORVIK_LIBRARY_CHILD, and
// after it writes "done" beside that.
TEST(LibraryChangeChild, UpdatesOrRollsBackInAFolderOfItsOwn) {
  const char* report = std::getenv("MORVIK_LIBRARY_CHILD");
  const char* change = std::getenv("MORVIK_LIBRARY_CHANGE");
  const char* bundles = std::getenv("MORVIK_LIBRARY_BUNDLES");
  if (!report || !change || !bundles) GTEST_SKIP() << "run by the kill table as its child";
  const bool roll_back = std::string(change) == "roll-back";
  const std::filesystem::path made = bundles;
  Rig rig;
  // Despite its name this gets the offer and leaves installing to the caller. It lists the
  // ready-made bundle with the key that signed it, because the publisher key this process would
  // make is a different one.
  const auto install = [&](const std::string& version) {
    rig.list(version, morvik::testing::read_file(made / (version + ".mvx")),
             morvik::testing::read_file(made / (version + ".hash")), morvik::testing::read_file(made / "publisher"));
    const auto offer = rig.offer();
    if (!offer) throw std::runtime_error(offer.error().message);
    return *offer;
  };
  // Written under another name and then renamed, so the parent, which polls for the file to exist,
  // cannot read a half-written path.
  const auto ready = [&] {
    morvik::testing::write_file(std::string(report) + ".tmp", rig.fixture.dir.path().string() + "\n");
    std::filesystem::rename(std::string(report) + ".tmp", report);
  };
  ASSERT_TRUE(install_from_library(rig.fixture.host, install("1.0.0"), false, rig.clock));
  // The offer is fetched before `ready`, so the stretch the parent times and kills in is the
  // change itself and not the download.
  const ExtensionOffer update = install("1.1.0");
  if (roll_back) {
    ASSERT_TRUE(install_from_library(rig.fixture.host, update, false, rig.clock));
    ready();
    ASSERT_TRUE(roll_back_extension(rig.fixture.host, "morvik.notes", rig.clock));
  } else {
    ready();
    ASSERT_TRUE(install_from_library(rig.fixture.host, update, false, rig.clock));
  }
  // Reached when the assertions above have passed; the parent takes it as proof that the last step
  // ran to its end.
  morvik::testing::write_file(std::string(report) + ".done", "done");
  // Leaving this way runs no destructors, so the rig's temporary folder is not removed, and it
  // becomes the parent's to delete.
  std::_Exit(0);  // the data folder stays for the kill table to look at
}

// Names a killed change may leave behind it, anywhere under `folder`, but the bundles waiting for an
// offer to be approved.
std::vector<std::string> change_leftovers(const std::filesystem::path& folder) {
  // Errors go to `ec` and end the walk, so a folder that does not exist gives an empty list and no
  // exception.
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Marks are looked for anywhere in a name, since temporary names may have more before or after
    // them. The names from `notes_files`, such as "0.txt", contain none of them.
    for (const char* mark : {".incoming", ".moving", ".removing", ".part", ".change.json", "pending"})
      if (name.find(mark) != std::string::npos) out.push_back(it->path().string());
  }
  return out;
}

// An update from the library and a roll back, each killed at moments spread over its run: after the
// next start the extension is wholly the version before or the version after, its manifest, choices,
// files and kept versions agreeing, and nothing of the change is left behind.
TEST(InstallFromLibrary, AKilledUpdateOrRollBackLeavesTheExtensionWhollyOneVersionForTheNextStart) {
  // The row's `before` is the version in place when the killed step begins, `after` the one it is
  // to reach. For the roll back, that means starting from 1.1.0.
  struct Row {
    std::string change;
    std::string before;
    std::string after;
  };
  morvik::testing::TempDir made;
  // Made once for all rounds; each child starts from the same bytes and does not spend its time on
  // packing and signing.
  make_notes_bundles(made.path());
  for (const Row& row : {Row{"update", "1.0.0", "1.1.0"}, Row{"roll-back", "1.1.0", "1.0.0"}}) {
    SCOPED_TRACE(row.change);
    morvik::testing::TempDir here;
    const std::filesystem::path report = here / "child";
    // Runs the child and waits until it is at its last step; gives its data folder.
    const auto start = [&](std::optional<platform::Child>& child) -> std::filesystem::path {
      // The last round's reports are removed first, or the poll below would take them for the new
      // child's and kill it before its last step.
      std::filesystem::remove(report);
      std::filesystem::remove(report.string() + ".done");
      platform::Command command;
      // The child is this same test program, filtered down to the one test that acts as a child.
      command.program = platform::current_executable().value().string();
      command.args = {"--gtest_filter=LibraryChangeChild.UpdatesOrRollsBackInAFolderOfItsOwn"};
      command.env_set = {{"MORVIK_LIBRARY_CHILD", report.string()},
                         {"MORVIK_LIBRARY_CHANGE", row.change},
                         {"MORVIK_LIBRARY_BUNDLES", made.path().string()}};
      command.out = platform::Stdio::null();
      auto spawned = platform::spawn(command);
      // An empty path tells the caller that no child was started; it asserts on that before using
      // the child.
      if (!spawned) return {};
      child.emplace(std::move(*spawned));
      // Waits up to 60000 turns of 1 ms, at least a minute, for the child to install what the last
      // step needs.
      for (int i = 0; i < 60'000 && !std::filesystem::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const std::string named = morvik::testing::read_file(report);
      return named.substr(0, named.find('\n'));
    };
    // Starts as the program does and tells which version the extension is wholly at.
    const auto whole = [&](const std::filesystem::path& dir, int round) -> std::string {
      const std::filesystem::path folder = dir / "extensions";
      // The order is that of a real start: an interrupted change is finished or undone on disk
      // first, then the host is made over the folder, and then a waiting change is applied. The
      // checks come after all three.
      const std::filesystem::path home = folder / "morvik.notes";
      (void)finish_interrupted_changes(folder);
      ExtensionHost host(folder, built_in_host_profile(), std::make_shared<testing::RecordingServices>());
      (void)apply_waiting_changes_at_start(host);
      EXPECT_EQ(change_leftovers(folder), std::vector<std::string>{}) << "round " << round;
      const auto installed = read_installed_extension(folder, "morvik.notes", host.profile(), host.desktop_checks());
      if (!installed || !*installed) {
        ADD_FAILURE() << "round " << round << ": Notes does not load";
        return "";
      }
      const std::string version = (*installed)->manifest.version;
      // The version found decides what the rest must look like, so either outcome is accepted but
      // not a mixture: records, choices, kept bundles and every file are checked against that one
      // version.
      const std::string other = version == row.before ? row.after : row.before;
      const KeptRecord kept = read_kept_versions(folder, "morvik.notes");
      EXPECT_TRUE(kept.current && kept.current->version == version) << "round " << round;
      // Before the update only 1.0.0 was ever installed; otherwise the other version is kept to go back to.
      const bool first_only = row.change == "update" && version == row.before;
      // For an update killed early the extension is at 1.0.0 with no previous version. In the
      // other outcomes both versions have been installed, so the other one must be recorded and
      // its bundle present.
      EXPECT_EQ(kept.previous ? kept.previous->version : "", first_only ? "" : other) << "round " << round;
      if (kept.current) {
        EXPECT_EQ((*installed)->choices.content_hash, kept.current->content_hash) << "round " << round;
      }
      EXPECT_TRUE(std::filesystem::exists(home / "kept" / (version + ".mvx"))) << "round " << round;
      EXPECT_EQ(std::filesystem::exists(home / "kept" / (other + ".mvx")), !first_only) << "round " << round;
      for (const auto& [name, text] : notes_files(version))
        EXPECT_EQ(morvik::testing::read_file(home / "files" / name), text) << "round " << round << ", " << name;
      return version;
    };

    // One whole run tells how long the last step takes.
    std::optional<platform::Child> child;
    std::filesystem::path dir = start(child);
    ASSERT_FALSE(dir.empty());
    // The child has reported by now and is at its last step, so this measures that step, the
    // writing of "done" and the exit.
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(child->wait(), 0);
    ASSERT_TRUE(std::filesystem::exists(report.string() + ".done"));
    const auto run_time = std::chrono::steady_clock::now() - begun;
    // Round 0 is not killed and so must reach the new version; if it did not, the killed rounds
    // would prove little.
    EXPECT_EQ(whole(dir, 0), row.after);
    std::filesystem::remove_all(dir);

    constexpr int k_kills = 12;
    // The wait is run_time × (i − 1) / 11: round 1 kills at once, round 7 at 6/11 of the measured
    // time and round 12 after all of it. A child that has already ended by then is fine, since
    // `after` is accepted as well.
    for (int i = 1; i <= k_kills; ++i) {
      dir = start(child);
      ASSERT_FALSE(dir.empty());
      // From before the change begins to about when it ends.
      std::this_thread::sleep_for(run_time * (i - 1) / (k_kills - 1));
      child->signal(SIGKILL);
      (void)child->wait();
      // Read after the child has been waited for, so it can no longer write to the folder while
      // recovery and the checks run.
      const std::string version = whole(dir, i);
      EXPECT_TRUE(version == row.before || version == row.after) << "round " << i << " left " << version;
      std::filesystem::remove_all(dir);
    }
  }
}

}  // namespace library_install_test
}  // namespace morvik::extensions
