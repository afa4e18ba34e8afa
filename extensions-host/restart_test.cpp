/*
 * Drives restart_extension through a host fixture with a real guest component and compares the
 * exact sentences. The first test takes one extension through a plain restart, a removal that is
 * held back and the same removal carried out, so its steps depend on their order.
 */
#include "extensions-host/restart.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "extensions-host/extension_install.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-host/pending_changes.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace restart_test {

// Takes the place of the host's folder probe and reports every folder as in use; the text it
// returns ends up in the sentence.
std::optional<std::string> busy(const std::filesystem::path&) { return "a file in it is open (busy)"; }

TEST(RestartExtension, StartsItAgainCarriesOutAWaitingRemovalOrSaysWhyItStillWaits) {
  testing::HostFixture f;
  f.install("pub.a", "Atlas", testing::guest_components({testing::Guest{}}).at(0));
  EXPECT_EQ(restart_extension(f.host, "pub.none").error(), "pub.none is not installed.");

  // Nothing waits: started again.
  auto plain = restart_extension(f.host, "pub.a");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->says, "Atlas was restarted. Its program is running.");
  EXPECT_EQ(plain->program, (ProgramStateView{"running", std::nullopt}));
  // Shows both ways of writing an empty field: `applied` and `stillWaits` are null, while the
  // program's `why` is absent.
  EXPECT_EQ(json::write_text(*plain),
            R"({"id":"pub.a","name":"Atlas","applied":null,"stillWaits":null,"program":{"state":"running"},)"
            R"("interrupted":false,"says":"Atlas was restarted. Its program is running."})");

  // A removal that still cannot be carried out keeps waiting, and the program runs on.
  f.host->folder_probe = busy;
  // The probe was swapped first, so this removal cannot go through at once and is left waiting for
  // the restart.
  ASSERT_TRUE(remove_or_leave_waiting(*f.host, "pub.a", "Ada"));
  auto held = restart_extension(f.host, "pub.a");
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(held->says,
            "Atlas was restarted. Its change to be removed still waits, because a file in it is open (busy). Its "
            "program is running.");
  ASSERT_TRUE(held->still_waits);
  // The change is handed back as still waiting and not as applied, and the old program has been
  // started again meanwhile.
  EXPECT_EQ(held->still_waits->change, ChangeKind::remove);
  EXPECT_FALSE(held->applied);

  // Free, it is carried out and nothing is left to run.
  f.host->folder_probe = folder_in_use;
  // With the real probe back, the removal left from the step before is carried out by the restart
  // alone.
  auto removed = restart_extension(f.host, "pub.a");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->says, "Atlas was restarted. It was removed, as it waited to be.");
  ASSERT_TRUE(removed->applied);
  // The second read finds no extension, so there is no program state at all, not even "stopped".
  EXPECT_FALSE(removed->program);
  EXPECT_FALSE(std::filesystem::exists(f.folder("pub.a")));
}

TEST(RestartExtension, ASwitchedOffExtensionStaysOff) {
  testing::HostFixture f;
  f.install("pub.a", "Atlas", testing::guest_components({testing::Guest{}}).at(0));
  // Switching it off leaves it installed, so the restart succeeds and still tells a state.
  ASSERT_TRUE(update_extension_choices(*f.host, "pub.a", false));
  auto off = restart_extension(f.host, "pub.a");
  ASSERT_TRUE(off) << off.error();
  EXPECT_EQ(off->says, "Atlas was restarted. It is switched off, so it stays off.");
  // Stopped, not failed: no start was tried, so there is no reason to give.
  EXPECT_EQ(off->program, (ProgramStateView{"stopped", std::nullopt}));
}

}  // namespace restart_test
}  // namespace morvik::extensions
