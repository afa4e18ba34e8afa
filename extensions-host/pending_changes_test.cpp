/*
 * Follows a change that waits for a restart from its listing, through its being left in the
 * pending folder, to its being tried at start-up. The tests either plant files in an extension's
 * `pending` folder by hand or let `remove_or_leave_waiting` write them, then compare answers,
 * recorded events and what is left on disk. Whether a folder counts as in use comes from a child
 * process holding a file open in the first test, and from the fixture's `folder_probe` in the
 * removal test.
 */
#include "extensions-host/pending_changes.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "extensions-host/host_test_support.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace pending_changes_test {

TEST(PendingExtensionChanges, ListsEachWaitingChangeByIdWithWhoHoldsItsFiles) {
  testing::HostFixture f;
  const auto program = testing::guest_components({testing::Guest{}}).at(0);
  // Installed out of order, so that the listing has to sort by id to pass.
  for (const char* id : {"pub.b", "pub.a", "pub.c"}) f.install(id, std::string("N ") + id, program);
  EXPECT_EQ(pending_extension_changes(*f.host), std::vector<Pending>{});

  // The holder `stale` must not come back in the listing: holders are found when the listing is
  // made, not taken from what was waiting.
  const Pending update{
      "pub.b", "N pub.b", ChangeKind::update, "1.0.0", "1.1.0", "a file in it is open (busy)", {{"stale", 1, false}}};
  const Pending removal{"pub.a", "N pub.a", ChangeKind::remove, "1.0.0", std::nullopt, "in use", {}};
  morvik::testing::write_file(f.folder("pub.b") / "pending" / "pending.json",
                              serialize_pending_change({update, 1, "Ada", ApplyPack{"sha256:00"}}));
  morvik::testing::write_file(f.folder("pub.a") / "pending" / "pending.json",
                              serialize_pending_change({removal, 1, "", std::nullopt}));
  // A record that cannot be parsed is left out of the listing without failing it, which is why two
  // changes are expected for three pending folders.
  morvik::testing::write_file(f.folder("pub.c") / "pending" / "pending.json", "{torn");

  // A child of this program holds a file of pub.b's files open.
  platform::Child holder = *platform::spawn(
      {.program = "/bin/sh",
       .args = {"-c", "exec 3< '" + (f.folder("pub.b") / "files" / "program.wasm").string() + "'; exec sleep 600"},
       .out = platform::Stdio::null()});
  std::vector<Pending> listed;
  // Spawning returns before the shell has opened the file, so the listing is repeated, 500 times
  // at 5 ms or about 2.5 seconds at the longest. The size is tested first because `listed[1]`,
  // which is pub.b after pub.a, exists only when both changes were listed.
  for (int i = 0; i < 500; ++i) {
    listed = pending_extension_changes(*f.host);
    if (listed.size() == 2 && !listed[1].held_by.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Pending held = update;
  // `exec` replaces the shell but keeps its process id, so the holder goes by the name `sleep`
  // under the pid that `spawn` gave. The last member is true because this program started it.
  held.held_by = {{"sleep", static_cast<std::uint32_t>(holder.pid()), true}};
  EXPECT_EQ(listed, (std::vector<Pending>{removal, held}));
  holder.signal(SIGKILL);
  (void)holder.wait();
}

TEST(RemoveOrLeaveWaiting, ARemovalWhoseFolderIsInUseWaitsAndStartUpCarriesItOut) {
  testing::HostFixture f;
  f.install("pub.a", "Atlas", testing::guest_components({testing::Guest{}}).at(0));
  // Any reason returned here makes the folder count as in use, with no process really holding it.
  // The text reappears word for word in the answer and in the record, whose holders stay empty.
  f.host->folder_probe = [](const std::filesystem::path&) -> std::optional<std::string> {
    return "a file in it is open (busy)";
  };
  // A clock moved by hand makes the recorded time exact: the second request comes 5 seconds later,
  // so the record must say 1,800,000,005 and not the time of the first.
  ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
  // An update that waited before is replaced, its bundle with it.
  morvik::testing::write_file(f.folder("pub.a") / "pending" / "bundle.mvx", "bundle");
  const std::string words =
      "Atlas is removed at the next restart, because a file in it is open (busy); it runs until then.";
  EXPECT_EQ(remove_or_leave_waiting(*f.host, "pub.a", " Ada ", clock).value(), words);
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(remove_or_leave_waiting(*f.host, "pub.a", " Ada ", clock).value(), words);
  EXPECT_EQ(morvik::testing::read_file(f.folder("pub.a") / "pending" / "pending.json"),
            serialize_pending_change(
                {{"pub.a", "Atlas", ChangeKind::remove, "1.0.0", std::nullopt, "a file in it is open (busy)", {}},
                 1'800'000'005,
                 "Ada",
                 std::nullopt}));
  EXPECT_FALSE(std::filesystem::exists(f.folder("pub.a") / "pending" / "bundle.mvx"));
  // Both requests record an event, even though the second only replaces the first. The event keeps
  // the name as it was passed, spaces included, while `pending.json` holds it trimmed.
  const auto events = f.services->calls().events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, "extension-waits");
  EXPECT_EQ(events[1].summary, "Atlas (pub.a): " + words);
  EXPECT_EQ(events[1].by, " Ada ");
  EXPECT_TRUE(std::filesystem::exists(f.folder("pub.a") / "manifest.json")) << "it stays until the restart";
  // An id that is not installed fails at once instead of leaving something to wait.
  EXPECT_EQ(remove_or_leave_waiting(*f.host, "pub.none", "Ada", clock).error(), "pub.none is not installed.");

  // Still held at start-up, it keeps waiting; free, it is carried out.
  EXPECT_EQ(apply_waiting_changes_at_start(*f.host, clock), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::exists(f.folder("pub.a") / "pending" / "pending.json"));
  // With `folder_in_use` as the probe the folder counts as free, so the same record that waited a
  // moment ago is now carried out.
  f.host->folder_probe = folder_in_use;
  EXPECT_EQ(apply_waiting_changes_at_start(*f.host, clock), std::vector<std::string>{"pub.a"});
  EXPECT_FALSE(std::filesystem::exists(f.folder("pub.a")));
  EXPECT_EQ(f.services->calls().events.back().kind, "extension-removed");
  // Start-up is given no name, so `Ada` can only come from the record.
  EXPECT_EQ(f.services->calls().events.back().by, "Ada");
}

TEST(ApplyWaitingChangesAtStart, TakesAwayAPendingFolderAKilledChangeLeftWithoutItsRecord) {
  testing::HostFixture f;
  f.install("pub.a", "Atlas", {});
  f.install("pub.b", "Bell", {});
  // pub.a has a bundle and a partly written record but no `pending.json`. As the record is written
  // last, its absence means the change was never completely left waiting.
  morvik::testing::write_file(f.folder("pub.a") / "pending" / "bundle.mvx", "half a bundle");
  morvik::testing::write_file(f.folder("pub.a") / "pending" / "pending.123-1.part", "{");
  // The file's presence decides, not whether it parses: pub.b's folder stays although its record
  // is unreadable.
  morvik::testing::write_file(f.folder("pub.b") / "pending" / "pending.json", "not a record");
  EXPECT_EQ(apply_waiting_changes_at_start(*f.host), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(f.folder("pub.a") / "pending"));
  EXPECT_TRUE(std::filesystem::exists(f.folder("pub.a") / "manifest.json"));
  EXPECT_TRUE(std::filesystem::exists(f.folder("pub.b") / "pending" / "pending.json")) << "a record is never removed";
}

// A step that says why in a whole sentence has it placed in the sentence about the change with one
// full stop, as a clause.
TEST(ApplyWaitingExtensionChange, AReasonGivenAsASentenceEndsWithOneFullStop) {
  struct Case {
    std::string label;
    Pending change;
    std::optional<Apply> apply;
    // Held without its full stop, since the event's sentence goes on after it with `. 1.0.0
    // stays.`
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a kept pack without its manifest",
       {"pub.a", "Atlas", ChangeKind::update, "1.0.0", "1.1.0", "in use", {}},
       ApplyPack{"sha256:00"},
       "The pack has no manifest.json"},
      {"a removal of what is gone",
       {"pub.gone", "Gone", ChangeKind::remove, "1.0.0", std::nullopt, "in use", {}},
       std::nullopt,
       "pub.gone is not installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::HostFixture f;
    f.install("pub.a", "Atlas", {});
    // The pack folder exists but is empty, which gives the first case its missing manifest. The
    // second case names an extension that was never installed, so this folder plays no part in it.
    std::filesystem::create_directories(f.folder("pub.a") / "pending" / "pack");
    const auto tried = apply_waiting_extension_change(*f.host, true, {c.change, 1, "Ada", c.apply});
    EXPECT_EQ(tried.result, WaitingApplied::Result::not_applied);
    EXPECT_EQ(tried.error, c.reason);
    const auto events = f.services->calls().events;
    // Stops the test here when nothing was recorded, because `back()` on an empty vector is
    // undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, "extension-failed");
    EXPECT_EQ(events.back().summary,
              c.change.name + "'s change that waited for a restart was not applied: " + c.reason + ". 1.0.0 stays.");
  }
}

}  // namespace pending_changes_test
}  // namespace morvik::extensions
