#include "platform/pty.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "platform/job.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::platform {
namespace {

using morvik::testing::TempDir;

// Everything the child writes until the end of its output.
std::string read_all(PtyMaster& master) {
  std::string out;
  PtyReader reader = master.reader();
  std::array<char, 4096> buffer;
  for (;;) {
    const auto n = reader.read(buffer);
    if (!n || *n == 0) return out;
    out.append(buffer.data(), *n);
  }
}

TEST(Pty, ChildLeadsItsOwnSessionWithTheTerminalAsControllingTerminal) {
  TempDir dir;
  auto spawned = spawn_in_pty({"/bin/sh",
                               {"-c",
                                "echo \"sid=$(ps -o sid= -p $$ | tr -d ' ') pid=$$ tty=$(tty) term=$TERM "
                                "size=$(stty size) cwd=$(pwd) extra=$EXTRA gone=${HOME:-none}\""},
                               dir.path(),
                               {{"EXTRA", "yes"}, {"HOME", std::nullopt}}},
                              {30, 100});
  ASSERT_TRUE(spawned) << spawned.error();
  const std::string out = read_all(*spawned->master);
  const std::string pid = std::to_string(spawned->child->pid());
  EXPECT_NE(out.find("sid=" + pid + " pid=" + pid), std::string::npos) << out;
  EXPECT_NE(out.find("tty=" + spawned->master->terminal_path() + " "), std::string::npos) << out;
  EXPECT_NE(out.find("term=xterm-256color size=30 100 cwd=" + dir.path().string() + " extra=yes gone=none"),
            std::string::npos)
      << out;
  EXPECT_EQ(spawned->child->wait(), 0);
}

TEST(Pty, ResizeReachesTheProgramAndExitCodesFollowSignals) {
  auto spawned = spawn_in_pty({"/bin/sh", {"-c", "stty -echo; read go; stty size; kill -TERM $$"}, {}, {}}, {24, 80});
  ASSERT_TRUE(spawned) << spawned.error();
  ASSERT_TRUE(spawned->master->resize({50, 132}));
  ASSERT_TRUE(spawned->master->writer().write_all("go\n"));
  EXPECT_NE(read_all(*spawned->master).find("50 132"), std::string::npos);
  EXPECT_EQ(spawned->child->wait(), 128 + 15);
}

TEST(Pty, InputCountsAsUnreadUntilTheProgramReadsIt) {
  // Raw, so each byte can be read at once; the program reads nothing until the file "go" is there.
  TempDir dir;
  auto spawned = spawn_in_pty({"/bin/sh",
                               {"-c",
                                "stty raw -echo; echo ready; while [ ! -e go ]; do sleep 0.05; done; "
                                "dd bs=1 count=3 2>/dev/null >/dev/null; echo done"},
                               dir.path(),
                               {}},
                              {24, 80});
  ASSERT_TRUE(spawned) << spawned.error();
  PtyReader reader = spawned->master->reader();
  std::array<char, 64> buffer;
  std::string out;
  while (out.find("ready") == std::string::npos) {
    const auto n = reader.read(buffer);
    ASSERT_TRUE(n && *n > 0);
    out.append(buffer.data(), *n);
  }
  EXPECT_EQ(spawned->master->unread_input(), 0u);
  ASSERT_TRUE(spawned->master->writer().write_all("\x1b[B"));
  // The kernel hands written bytes to the program's side a moment later.
  std::expected<std::size_t, std::string> unread = 0u;
  for (int look = 0; look < 200 && unread == 0u; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    unread = spawned->master->unread_input();
  }
  EXPECT_EQ(unread, 3u) << "nothing reads it while the program waits";
  morvik::testing::write_file(dir / "go", "");
  EXPECT_NE(read_all(*spawned->master).find("done"), std::string::npos);
  EXPECT_EQ(spawned->child->wait(), 0);
}

TEST(Pty, DroppingTheMasterEndsTheReaderWhileAProcessStillHoldsTheTerminal) {
  auto spawned = spawn_in_pty({"/bin/sh", {"-c", "echo up; exec sleep 600"}, {}, {}}, {24, 80});
  ASSERT_TRUE(spawned) << spawned.error();
  PtyReader reader = spawned->master->reader();
  const Job job(spawned->child->pid(), spawned->child->started(), spawned->master->terminal_device());
  std::array<char, 64> buffer;
  ASSERT_TRUE(reader.read(buffer));
  spawned->master.reset();
  for (;;) {  // what was already there comes first, then the end
    const auto n = reader.read(buffer);
    ASSERT_TRUE(n);
    if (*n == 0) break;
  }
  EXPECT_TRUE(job.terminate(std::chrono::seconds(3)));
  EXPECT_EQ(spawned->child->wait(), 128 + 15);
}

TEST(Pty, SaysWhyAProgramCannotStart) {
  TempDir dir;
  morvik::testing::write_file(dir / "plain.txt", "not a program");
  struct Case {
    PtyCommand command;
    std::string error;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"no-such-program-here", {}, {}, {}},
            "could not start no-such-program-here: No such file or directory (os error 2)"},
           {{(dir / "plain.txt").string(), {}, {}, {}},
            "could not start " + (dir / "plain.txt").string() + ": Permission denied (os error 13)"},
           {{"/bin/sh", {}, dir / "missing", {}},
            "could not start /bin/sh: cannot enter " + (dir / "missing").string() +
                ": No such file or directory (os error 2)"},
       }) {
    const auto spawned = spawn_in_pty(c.command, {24, 80});
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error(), c.error);
  }
}

}  // namespace
}  // namespace morvik::platform
