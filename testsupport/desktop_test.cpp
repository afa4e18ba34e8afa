// The private X servers of the window tests: each on a display of its own, whichever network
// namespace the test runs in (the real agents' tests run in one of their own each).
#include "testsupport/desktop.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

namespace fs = std::filesystem;

std::string lock_of(const std::string& display) { return "/tmp/.X" + display.substr(1) + "-lock"; }

// Run only by the test below, in a network namespace of its own: holds a server until told to let go.
TEST(XvfbChild, DISABLED_HoldsADisplayUntilReleased) {
  const char* given = std::getenv("MORVIK_XVFB_REPORT");
  const std::string report = given != nullptr ? given : "";
  if (report.empty()) GTEST_SKIP() << "run by Xvfb.ServersInNetworkNamespacesOfTheirOwnTakeDisplaysNoOtherHolds";
  Xvfb xvfb;
  write_file(report + ".part", xvfb.display());
  fs::rename(report + ".part", report);
  EXPECT_TRUE(poll_until([&] { return fs::exists(report + ".release"); }));
}

TEST(Xvfb, ServersInNetworkNamespacesOfTheirOwnTakeDisplaysNoOtherHolds) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed.";
  TempDir dir;
  const fs::path report = dir / "display";
  std::string first_display;
  {
    Xvfb first;
    first_display = first.display();
    // The display stays claimed for as long as its server runs, whatever becomes of this process.
    const std::string holder = std::to_string(std::atoi(read_file(lock_of(first.display())).c_str()));
    EXPECT_EQ(read_file("/proc/" + holder + "/comm"), "Xvfb\n") << "the claim is held by process " << holder;

    platform::Command command;
    command.program = (source_dir() / "tests/real_agents/loopback_only").string();
    command.args = {platform::current_executable().value().string(), "--gtest_also_run_disabled_tests",
                    "--gtest_filter=XvfbChild.DISABLED_HoldsADisplayUntilReleased"};
    command.env_set = {{"MORVIK_XVFB_REPORT", report.string()}};
    command.out = platform::Stdio::null();
    auto child = platform::spawn(command);
    ASSERT_TRUE(child);
    ASSERT_TRUE(poll_until([&] { return fs::exists(report); }));
    Xvfb third;
    const std::set<std::string> displays = {first.display(), read_file(report), third.display()};
    EXPECT_EQ(displays.size(), 3u) << first.display() << " " << read_file(report) << " " << third.display();
    write_file(report.string() + ".release", "");
    EXPECT_EQ(child->wait().value_or(-1), 0);
  }
  EXPECT_FALSE(fs::exists(lock_of(first_display))) << "the claim goes with the server";
}

}  // namespace
}  // namespace morvik::testing
