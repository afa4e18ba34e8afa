/*
 * Runs acquire against sockets in a temporary folder, with both the first and the later start
 * inside one process. Whether a second call hands over or becomes first depends on the earlier
 * result still being alive, since its destructor gives the path up. Callbacks come on the
 * listener's thread, so the test that looks at them waits on a condition variable.
 */
#include "ide/shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "testsupport/testsupport.hpp"

namespace morvik::ide::shell {
namespace {

// Collects what the listener's thread delivers. The callback keeps a pointer to the Inbox, so an
// Inbox must outlive the SingleInstance it is given to; declaring it earlier in the test does
// that.
struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::vector<std::string>, std::string>> got;
  SingleInstance::OnSecond callback() {
    return [this](std::vector<std::string> args, std::string cwd) {
      std::lock_guard lock(m);
      got.emplace_back(std::move(args), std::move(cwd));
      cv.notify_all();
    };
  }
};

TEST(SingleInstance, ALaterStartHandsItsArgumentsToTheFirst) {
  testing::TempDir dir;
  const auto socket = dir / "app.sock";
  Inbox inbox;
  auto first = SingleInstance::acquire(socket, {"morvik-ide"}, "/", inbox.callback());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->first, SingleInstance::Outcome::first);

  auto second = SingleInstance::acquire(socket, {"morvik-ide", "--view", "/tmp/ä b.md"}, "/home/x", {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->first, SingleInstance::Outcome::handed_over);
  EXPECT_EQ(second->second, nullptr);
  // The hand-over is acknowledged only after the arguments are read, so they are here now or soon.
  std::unique_lock lock(inbox.m);
  // acquire can return before the callback has run, as the answer is sent first. The predicate
  // also covers a delivery made before the wait.
  ASSERT_TRUE(inbox.cv.wait_for(lock, std::chrono::seconds(5), [&] { return !inbox.got.empty(); }));
  EXPECT_EQ(inbox.got[0].first, (std::vector<std::string>{"morvik-ide", "--view", "/tmp/ä b.md"}));
  EXPECT_EQ(inbox.got[0].second, "/home/x");
}

TEST(SingleInstance, ASocketLeftByAProgramThatDiedIsReplaced) {
  testing::TempDir dir;
  const auto socket = dir / "app.sock";
  {
    // A bound socket nobody listens on any more: what a crashed program leaves behind.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  auto first = SingleInstance::acquire(socket, {"m"}, "/", {});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->first, SingleInstance::Outcome::first);
}

TEST(SingleInstance, SomethingElseAtThePathIsNotTouched) {
  testing::TempDir dir;
  testing::write_file(dir / "app.sock", "a file of the person's");
  // connect fails on a plain file, and acquire then returns at the S_ISSOCK test, before unlink.
  EXPECT_FALSE(SingleInstance::acquire(dir / "app.sock", {"m"}, "/", {}));
  EXPECT_EQ(testing::read_file(dir / "app.sock"), "a file of the person's");
}

TEST(SingleInstance, ClosingTheFirstLetsTheNextStartBecomeFirst) {
  testing::TempDir dir;
  const auto socket = dir / "app.sock";
  {
    // Destroyed at the end of this block, which removes the socket, so the next acquire finds
    // nobody to connect to.
    auto first = SingleInstance::acquire(socket, {"m"}, "/", {});
    ASSERT_TRUE(first);
  }
  auto again = SingleInstance::acquire(socket, {"m"}, "/", {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->first, SingleInstance::Outcome::first);
}

}  // namespace
}  // namespace morvik::ide::shell
