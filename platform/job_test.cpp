#include "platform/job.hpp"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "platform/pty.hpp"

namespace morvik::platform {
namespace {

// Reads until a whole line that starts with `marker` has come.
std::string read_until(PtyReader& reader, std::string_view marker) {
  std::string out;
  std::array<char, 256> buffer;
  while (out.find(marker) == std::string::npos || out.find('\n', out.find(marker)) == std::string::npos) {
    const auto n = reader.read(buffer);
    if (!n || *n == 0) break;
    out.append(buffer.data(), *n);
  }
  return out;
}

TEST(Job, FindsTheSessionItsDescendantsAndWhatStillHoldsTheTerminal) {
  // `setsid` leaves the session; the subshell around it exits, so the daemon's parent is gone too.
  auto spawned = spawn_in_pty(
      {"/bin/sh", {"-c", "sleep 600 & (setsid sleep 601 & echo daemon=$!); echo child=$!; wait"}, {}, {}}, {24, 80});
  ASSERT_TRUE(spawned) << spawned.error();
  PtyReader reader = spawned->master->reader();
  const std::string out = read_until(reader, "child=");
  const Job job(spawned->child->pid(), spawned->child->started(), spawned->master->terminal_device());

  const auto members = job.processes();
  std::vector<std::uint32_t> ids;
  for (const auto& p : members) ids.push_back(p.pid);
  const auto has = [&](std::uint32_t pid) { return std::find(ids.begin(), ids.end(), pid) != ids.end(); };
  const auto daemon = static_cast<std::uint32_t>(std::stoul(out.substr(out.find("daemon=") + 7)));
  const auto child = static_cast<std::uint32_t>(std::stoul(out.substr(out.find("child=") + 6)));
  EXPECT_TRUE(has(static_cast<std::uint32_t>(spawned->child->pid())));
  EXPECT_TRUE(has(child));
  EXPECT_TRUE(has(daemon)) << "the daemon still holds the terminal";
  EXPECT_FALSE(has(static_cast<std::uint32_t>(::getpid())));

  EXPECT_TRUE(job.terminate(std::chrono::seconds(3)));
  EXPECT_TRUE(job.processes().empty());
  EXPECT_EQ(spawned->child->wait(), 128 + 15);
}

}  // namespace
}  // namespace morvik::platform
