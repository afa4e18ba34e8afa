/*
 * Takes a small pack through its life in an extensions folder on disk: staged, installed, updated
 * while its files are in use, applied at a start, removed, and switched off. One helper stages a
 * pack and returns the offer for it, and the offer's content hash links the staged copy, a waiting
 * change and the installed choices. The tests compare the returned sentences and recorded events
 * with what is then on disk. Replacing the host's folder probe makes an update wait, and one test
 * runs this same binary as a child process and kills it midway.
 */
#include "extensions-host/extension_install.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include "extensions-host/extension_change.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/pending_changes.hpp"
#include "extensions-model/install/installed.hpp"
#include "extensions-model/install/pending.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace extension_install_test {

using morvik::testing::read_file;
using morvik::testing::write_file;

// The packs of these tests share this id and version and differ in their readme alone, so it is
// the readme that gives them different content hashes. The empty permissions are why the install
// sentence says the pack asks to be allowed nothing.
const std::string k_manifest =
    R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1","kind":["pack"],)"
    R"("permissions":{},"contributes":{},"assets":["notes/readme.txt"]})";

// A pack shown to the person: checked from its folder and kept aside in the staging folder.
ExtensionOffer shown_pack(ExtensionHost& host, const std::filesystem::path& source, const std::string& readme) {
  // Throws on failure instead of using ASSERT_*, which needs a function that returns void; the
  // exception then fails the calling test.
  write_file(source / "manifest.json", k_manifest);
  write_file(source / "notes" / "readme.txt", readme);
  const auto pack = component_check(source, host.profile());
  if (!pack) throw std::runtime_error(pack.error());
  // The staging path follows from the pack's hash, so the copy written there must hold the same
  // bytes as the source folder. With any other content the offer below would not describe what
  // lies in the folder.
  const auto staged = *staged_content_path(host.extensions_folder(), pack->pack_hash);
  write_file(staged / "manifest.json", k_manifest);
  write_file(staged / "notes" / "readme.txt", readme);
  auto offer =
      offer_for_shown_pack(host.extensions_folder(), host.profile(), host.desktop_checks(), {}, pack->pack_hash);
  if (!offer) throw std::runtime_error(offer.error());
  return std::move(*offer);
}

TEST(InstallApprovedPack, InstallsExactlyWhatWasShownOnce) {
  testing::HostFixture fixture;
  const auto offer = shown_pack(*fixture.host, fixture.dir / "pack", "first");
  // Worked out before the install, because the test must look at this place again once the install
  // has used up the copy.
  const auto staged = *staged_content_path(fixture.host->extensions_folder(), offer.content_hash);
  const auto installed = install_approved_pack(fixture.host, offer, {});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, "Installed Notes 1.0.0. It asks to be allowed nothing.");
  EXPECT_EQ(read_file(fixture.folder("morvik.notes") / "files" / "notes" / "readme.txt"), "first");
  // The install consumes the staged copy. That is what makes the same offer fail when it is used a
  // second time at the end of this test.
  EXPECT_FALSE(std::filesystem::exists(staged));
  const auto now = read_installed_extension(fixture.host->extensions_folder(), "morvik.notes", fixture.host->profile(),
                                            fixture.host->desktop_checks());
  // Two layers have to hold before the record can be reached: the answer itself and the extension
  // within it.
  ASSERT_TRUE(now && *now);
  EXPECT_EQ((*now)->choices.content_hash, offer.content_hash);
  EXPECT_EQ((*now)->choices.granted_by, "Ada");
  const auto events = fixture.services->calls().events;
  // One install posts exactly one event. The name in it is not passed by this test, so it comes
  // from the fixture's setup.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "extension-installed");
  EXPECT_EQ(events[0].summary, "Notes (morvik.notes 1.0.0) was installed.");
  EXPECT_EQ(events[0].by, "Ada");

  EXPECT_EQ(install_approved_pack(fixture.host, offer, {}).error(),
            "What Notes brings is no longer kept aside (it was installed or turned down from another card). Choose it "
            "again.");
}

TEST(InstallApprovedPack, APackChangedAfterItWasShownInstallsNothing) {
  const std::string changed =
      "The pack changed after it was shown to you, so nothing was installed. Choose it again to see what it is now.";
  testing::HostFixture fixture;
  const auto offer = shown_pack(*fixture.host, fixture.dir / "pack", "first");
  const auto staged = *staged_content_path(fixture.host->extensions_folder(), offer.content_hash);
  // The offer still carries the hash of "first", so the staged files no longer match what the
  // person saw. The manifest is left alone to show that a change to an asset is enough.
  write_file(staged / "notes" / "readme.txt", "edited after it was shown");
  EXPECT_EQ(install_approved_pack(fixture.host, offer, {}).error(), changed);

  // With the first bytes back the staged copy matches its hash again, so the next refusal can come
  // only from the description altered in the offer. Both sides count: the files on disk and the
  // manifest that was shown.
  write_file(staged / "notes" / "readme.txt", "first");
  ExtensionOffer other = offer;
  other.manifest.description = "Not what the pack says";
  EXPECT_EQ(install_approved_pack(fixture.host, other, {}).error(), changed);
  EXPECT_FALSE(std::filesystem::exists(fixture.folder("morvik.notes")));
  EXPECT_TRUE(std::filesystem::exists(staged)) << "the kept copy stays for another try";
}

TEST(InstallApprovedPack, AnUpdateWhoseFilesAreInUseWaitsWithThePackAndStartUpAppliesItKeepingTheSwitch) {
  testing::HostFixture fixture;
  const auto home = fixture.folder("morvik.notes");
  ASSERT_TRUE(install_approved_pack(fixture.host, shown_pack(*fixture.host, fixture.dir / "pack", "first"), {}));
  // Switched off before the update, so that the check after the start can tell a setting carried
  // over from one that fell back to on.
  ASSERT_TRUE(update_extension_choices(*fixture.host, "morvik.notes", false));
  const auto offer = shown_pack(*fixture.host, fixture.dir / "pack2", "second");
  const auto staged = *staged_content_path(fixture.host->extensions_folder(), offer.content_hash);
  // The probe answers with the reason a folder is in use, or with nothing when it is free. The
  // text is put into the sentence as it stands, which is why "a file in it is open (busy)" turns
  // up in the answer below.
  fixture.host->folder_probe = [](const std::filesystem::path&) -> std::optional<std::string> {
    return "a file in it is open (busy)";
  };
  // Having to wait is a success with its own sentence, not an error. Both versions read 1.0.0
  // because the two packs share one manifest.
  EXPECT_EQ(install_approved_pack(fixture.host, offer, {}).value(),
            "Notes 1.0.0 waits for a restart, because a file in it is open (busy); 1.0.0 runs until then.");
  EXPECT_EQ(read_file(home / "files" / "notes" / "readme.txt"), "first");
  // The new pack has moved from the staging folder into the extension's own pending folder, while
  // the files in use keep their old content. Nothing is left in staging, so the update now depends
  // on this copy.
  EXPECT_EQ(read_file(home / "pending" / "pack" / "notes" / "readme.txt"), "second");
  EXPECT_EQ(read_file(home / "pending" / "pack" / "manifest.json"), k_manifest);
  EXPECT_FALSE(std::filesystem::exists(staged));
  const auto waiting = read_pending_change(fixture.host->extensions_folder(), "morvik.notes");
  ASSERT_TRUE(waiting && waiting->apply);
  // std::get throws if the waiting change is of another kind, so this line also checks that it is
  // a pack to apply.
  EXPECT_EQ(std::get<ApplyPack>(*waiting->apply).content_hash, offer.content_hash);
  EXPECT_EQ(waiting->by, "Ada");

  // Still in use at the next start, it waits on; free, it is applied, switched off as it was.
  EXPECT_EQ(apply_waiting_changes_at_start(*fixture.host), std::vector<std::string>{});
  // The replaced probe still reports the folder as busy here, so the start applied nothing and had
  // to leave the record in place for the next one.
  EXPECT_TRUE(std::filesystem::exists(home / "pending" / "pending.json"));
  // No file of the extension is open now, so the real probe finds the folder free and the next
  // call can go through.
  fixture.host->folder_probe = folder_in_use;
  // The returned list holds the ids whose change was applied, so an empty list above meant waiting
  // and one entry here means done.
  EXPECT_EQ(apply_waiting_changes_at_start(*fixture.host), std::vector<std::string>{"morvik.notes"});
  EXPECT_EQ(read_file(home / "files" / "notes" / "readme.txt"), "second");
  EXPECT_FALSE(std::filesystem::exists(home / "pending"));
  const auto now = load_installed_extension(fixture.host->extensions_folder(), "morvik.notes", fixture.host->profile(),
                                            fixture.host->desktop_checks());
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->choices.enabled);
  // The hash is the new pack's although the switch is the old one: an update replaces the content
  // and keeps the person's setting.
  EXPECT_EQ(now->choices.content_hash, offer.content_hash);

  // A pack set aside that changed while it waited is not applied, and no longer waits.
  const auto third = shown_pack(*fixture.host, fixture.dir / "pack3", "third");
  fixture.host->folder_probe = [](const std::filesystem::path&) -> std::optional<std::string> { return "busy"; };
  ASSERT_TRUE(install_approved_pack(fixture.host, third, {}));
  // The waiting change still stands for the hash of "third", so the swapped readme no longer fits
  // it. The pack is checked again when it is applied, not just when it is set aside.
  write_file(home / "pending" / "pack" / "notes" / "readme.txt", "swapped while it waited");
  fixture.host->folder_probe = folder_in_use;
  EXPECT_EQ(apply_waiting_changes_at_start(*fixture.host), std::vector<std::string>{});
  EXPECT_EQ(read_file(home / "files" / "notes" / "readme.txt"), "second");
  // The refused change is cleared away too. Otherwise each later start would meet the same
  // unusable pack again.
  EXPECT_FALSE(std::filesystem::exists(home / "pending"));
}

// The child of the kill test below: applies the changes waiting in MORVIK_WAITING_FOLDER, as a start does.
TEST(WaitingChangeApplier, AppliesTheWaitingChanges) {
  // The variable tells the child's run from an ordinary one. Without it the test skips itself, so
  // a plain run of the whole suite does not touch any folder here.
  const char* folder = std::getenv("MORVIK_WAITING_FOLDER");
  if (!folder) GTEST_SKIP() << "run by the kill test as its child";
  // The child builds its own host over the parent's folder. The two share nothing but the files,
  // so the parent judges the result from disk.
  ExtensionHost host(folder, built_in_host_profile(), std::make_shared<testing::RecordingServices>());
  (void)apply_waiting_changes_at_start(host);
}

// A start killed at any moment while it applies a waiting update: the next start finishes the job,
// and the extension is then wholly the new version with nothing of the change left behind.
TEST(InstallApprovedPack, AStartKilledWhileItAppliesAWaitingUpdateLeavesItWholeForTheNextStart) {
  // A fixed seed gives the same row of delays on each run, though where in the work a kill lands
  // still depends on the machine's speed.
  std::mt19937 random(20261219);
  for (int round = 0; round < 12; ++round) {
    // A new fixture for each round, so that what one kill leaves behind cannot help or spoil the
    // next round.
    testing::HostFixture fixture;
    const auto home = fixture.folder("morvik.notes");
    ASSERT_TRUE(install_approved_pack(fixture.host, shown_pack(*fixture.host, fixture.dir / "pack", "first"), {}));
    const auto offer = shown_pack(*fixture.host, fixture.dir / "pack2", "second");
    // Reporting the folder as busy is the way to get the second pack set aside as a waiting
    // change, which the child then finds.
    fixture.host->folder_probe = [](const std::filesystem::path&) -> std::optional<std::string> { return "busy"; };
    ASSERT_TRUE(install_approved_pack(fixture.host, offer, {}));
    // Put back for the parent's own apply after the kill. The child does not see this probe, since
    // it has a host of its own.
    fixture.host->folder_probe = folder_in_use;

    platform::Command command;
    // Starts this very test binary again, with a filter that picks the single test written for the
    // child.
    command.program = platform::current_executable().value().string();
    command.args = {"--gtest_filter=WaitingChangeApplier.AppliesTheWaitingChanges"};
    command.env_set = {{"MORVIK_WAITING_FOLDER", fixture.host->extensions_folder().string()}};
    command.out = platform::Stdio::null();
    auto child = platform::spawn(command);
    ASSERT_TRUE(child);
    // Between 0 and 15 ms. A delay of 0 can end the child before it has touched the folder, while
    // longer ones let it get further into the work.
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 15'000)(random));
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " µs");
    std::this_thread::sleep_for(delay);
    // SIGKILL cannot be caught, so the child gets no chance to tidy up. Waiting for it afterwards
    // makes sure that it is gone before the parent works on the same folder.
    child->signal(SIGKILL);
    (void)child->wait();

    (void)finish_interrupted_changes(fixture.host->extensions_folder());
    (void)apply_waiting_changes_at_start(*fixture.host);
    // The results of both calls above are ignored, because the child may already have finished the
    // job and left them nothing to do. What counts is the state on disk, which must be the same
    // whichever process completed the update. Interrupted changes are settled first, then the
    // waiting ones are applied.
    EXPECT_EQ(read_file(home / "files" / "notes" / "readme.txt"), "second");
    const auto now = load_installed_extension(fixture.host->extensions_folder(), "morvik.notes",
                                              fixture.host->profile(), fixture.host->desktop_checks());
    ASSERT_TRUE(now);
    EXPECT_EQ(now->choices.content_hash, offer.content_hash);
    // Names used within the extension's folder while a change is under way; one still there would
    // mean that the change was not carried to its end.
    for (const char* left : {"pending", ".incoming", ".change.json", ".files.moving"})
      EXPECT_FALSE(std::filesystem::exists(home / left)) << left;
  }
}

TEST(RemoveExtension, TakesTheWholeFolderAwayAndSaysSo) {
  testing::HostFixture fixture;
  const auto offer = shown_pack(*fixture.host, fixture.dir / "pack", "first");
  ASSERT_TRUE(install_approved_pack(fixture.host, offer, {}));
  EXPECT_EQ(remove_extension(*fixture.host, "morvik.notes", "Ada").value(),
            "Removed Notes: its files, the versions kept of it, and what you granted it.");
  EXPECT_FALSE(std::filesystem::exists(fixture.folder("morvik.notes")));
  const auto events = fixture.services->calls().events;
  // The install posted an event before this one, so the removal is the last in the list.
  EXPECT_EQ(events.back().summary, "Notes (morvik.notes) was removed.");
  EXPECT_EQ(events.back().by, "Ada");
  // A second removal finds no extension and says so in an error, instead of passing quietly.
  EXPECT_EQ(remove_extension(*fixture.host, "morvik.notes", "").error(), "morvik.notes is not installed.");

  // One whose pack added skills stays until the host has taken them out.
  const auto again = shown_pack(*fixture.host, fixture.dir / "pack2", "second");
  ASSERT_TRUE(install_approved_pack(fixture.host, again, {}));
  // Written by hand to stand for skills put into a repository. The fixture's host has no means of
  // taking them out, so the removal must be refused before it deletes anything, which the check on
  // the files folder confirms.
  write_file(fixture.folder("morvik.notes") / "enrolled.json",
             R"([["/r/app","review",".agents/skills/review","sha256:00",1]])");
  EXPECT_EQ(remove_extension(*fixture.host, "morvik.notes", "Ada").error(),
            "Notes was not removed: this host cannot take skills out of repositories");
  EXPECT_TRUE(std::filesystem::exists(fixture.folder("morvik.notes") / "files"));
}

TEST(UpdateExtensionChoices, ChangesOnlyTheSwitchAndRefusesWhatIsNotInstalled) {
  testing::HostFixture fixture;
  fixture.install("pub.tool", "Tool", {});
  const auto choices = fixture.folder("pub.tool") / "choices.json";
  // Replaces the choices with known values: a grant time of 7 that would show if it were renewed,
  // and a key the program does not know.
  write_file(choices, R"({"enabled":true,"granted":{},"grantedAt":7,)"
                      R"("grantedBy":"Ada","contentHash":"sha256:00","unknown":1})");
  const auto before = load_installed_extension(fixture.host->extensions_folder(), "pub.tool", fixture.host->profile(),
                                               fixture.host->desktop_checks());
  ASSERT_TRUE(before);
  const auto off = update_extension_choices(*fixture.host, "pub.tool", false);
  ASSERT_TRUE(off) << off.error();
  EXPECT_FALSE(off->choices.enabled);
  // Copying the old choices and changing one field lets a single comparison cover the rest: the
  // grant time must still be 7 and the hash still the same.
  Choices expected = before->choices;
  expected.enabled = false;
  EXPECT_EQ(off->choices, expected);
  EXPECT_EQ(read_file(choices).find("unknown"), std::string::npos) << "rewritten whole, in its own form";

  // Another id in the manifest, an id that is not one, and no extension at all.
  write_file(fixture.folder("pub.other") / "manifest.json", read_file(fixture.folder("pub.tool") / "manifest.json"));
  write_file(fixture.folder("pub.other") / "choices.json", read_file(choices));
  // The folder pub.other holds both files, yet its manifest names pub.tool. That it is refused
  // shows that a folder's name is not enough: the id in the manifest has to agree. The three cases
  // get the same sentence.
  for (const std::string id : {"pub.other", "Pub.Tool", "pub.none"})
    EXPECT_EQ(update_extension_choices(*fixture.host, id, true).error(), id + " is not installed.");
}

}  // namespace extension_install_test
}  // namespace morvik::extensions
