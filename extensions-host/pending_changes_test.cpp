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
  for (const char* id : {"pub.b", "pub.a", "pub.c"}) f.install(id, std::string("N ") + id, program);
  EXPECT_EQ(pending_extension_changes(*f.host), std::vector<Pending>{});

  const Pending update{
      "pub.b", "N pub.b", ChangeKind::update, "1.0.0", "1.1.0", "a file in it is open (busy)", {{"stale", 1, false}}};
  const Pending removal{"pub.a", "N pub.a", ChangeKind::remove, "1.0.0", std::nullopt, "in use", {}};
  morvik::testing::write_file(f.folder("pub.b") / "pending" / "pending.json",
                              serialize_pending_change({update, 1, "Ada", ApplyPack{"sha256:00"}}));
  morvik::testing::write_file(f.folder("pub.a") / "pending" / "pending.json",
                              serialize_pending_change({removal, 1, "", std::nullopt}));
  morvik::testing::write_file(f.folder("pub.c") / "pending" / "pending.json", "{torn");

  // A child of this program holds a file of pub.b's files open.
  platform::Child holder = *platform::spawn(
      {.program = "/bin/sh",
       .args = {"-c", "exec 3< '" + (f.folder("pub.b") / "files" / "program.wasm").string() + "'; exec sleep 600"},
       .out = platform::Stdio::null()});
  std::vector<Pending> listed;
  for (int i = 0; i < 500; ++i) {
    listed = pending_extension_changes(*f.host);
    if (listed.size() == 2 && !listed[1].held_by.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Pending held = update;
  held.held_by = {{"sleep", static_cast<std::uint32_t>(holder.pid()), true}};
  EXPECT_EQ(listed, (std::vector<Pending>{removal, held}));
  holder.signal(SIGKILL);
  (void)holder.wait();
}

}  // namespace pending_changes_test
}  // namespace morvik::extensions
