/*
 * Drives the probe against a scripted SSH client and a loopback socket, so the outcome doesn't
 * depend on the person's own SSH setup. FakeSsh replaces PATH when it is made and puts the old
 * value back when it goes, so it has to be alive while the code under test looks for `ssh`. The
 * text it prints steers where the probe goes, and its log shows what was asked. The socket test
 * follows the whole way from the stored list to the JSON answer.
 */
#include "ide/elsewhere/reachability.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "platform/port_answers.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A stand-in `ssh` first on PATH (and nothing else there) that writes down its arguments, one a
// line, prints `config` and exits with `status`.
struct FakeSsh {
  // Declared first because `asked` is built from it, and members are initialised in the order they
  // are declared.
  TempDir dir;
  stdfs::path asked = dir / "asked";
  std::string old_path = ::getenv("PATH") ? ::getenv("PATH") : "";
  explicit FakeSsh(const std::string& config, int status = 0, bool present = true) {
    stdfs::create_directories(dir / "bin");
    if (present) {
      write_file(dir / "config", config);
      // `cat` is named by its full path because PATH holds only this folder while the script runs.
      write_file(dir / "bin/ssh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + asked.string() +
                                      "'; done\n/bin/cat '" + (dir / "config").string() + "'\nexit " +
                                      std::to_string(status) + "\n");
      stdfs::permissions(dir / "bin/ssh", stdfs::perms::owner_all);
    }
    ::setenv("PATH", (dir / "bin").c_str(), 1);
  }
  // Two in one scope unwind in reverse: the later one puts back the earlier one's folder, then the
  // earlier one the PATH from before both.
  ~FakeSsh() { ::setenv("PATH", old_path.c_str(), 1); }
  std::string arguments() const { return stdfs::exists(asked) ? testing::read_file(asked) : ""; }
};

MachineAddress address(std::string_view text) { return *parse_machine_address(text); }

TEST(Reachability, ProbesWhereTheSshConfigurationLeads) {
  struct Case {
    const char* machine;
    const char* config;
    int status;
    ProbeTarget target;
  };
  // A jump host whose port can't be read leaves the address's own endpoint, not the configured
  // host name: `jump:` beside `hostname other` still gives box 2222. An unreadable `port` costs
  // only the port, so `port x` gives real.box 22.
  const Case cases[] = {
      {"me@box:/srv", "", 0, {"box", 22}},
      {"ssh://me@box:2222/srv", "user me\nhostname real.box\nport 2200\n", 0, {"real.box", 2200}},
      {"box:/srv", "hostname real.box\r\nport x\n", 0, {"real.box", 22}},
      {"box:/srv", "hostname real.box\nproxyjump jump1,jump2\n", 0, {"jump1", 22}},
      {"box:/srv", "proxyjump ssh://me@jump:2200\n", 0, {"jump", 2200}},
      {"ssh://box:2222/srv", "proxyjump jump:\nhostname other\n", 0, {"box", 2222}},
      {"box:/srv", "proxyjump jump:x\n", 0, {"box", 22}},
      {"box:/srv", "proxyjump NoNe\nhostname real.box\n", 0, {"real.box", 22}},
      {"box:/srv", "hostname real.box\n", 255, {"box", 22}},
  };
  for (const auto& c : cases) {
    FakeSsh ssh(c.config, c.status);
    EXPECT_EQ(probe_target(address(c.machine)), c.target) << c.machine << " / " << c.config;
  }
  {
    FakeSsh ssh("", 0, false);
    EXPECT_EQ(probe_target(address("ssh://me@box:2222/srv")), (ProbeTarget{"box", 2222}));
  }
}

// The destination always comes after "--", so no host or user can be read as an option.
TEST(Reachability, AsksTheSshClientWithTheDestinationAfterDashDash) {
  FakeSsh ssh("");
  probe_target(address("ssh://me@box:2222/srv"));
  EXPECT_EQ(ssh.arguments(), "-G\n-p\n2222\n--\nme@box\n");
  FakeSsh again("");
  probe_target(MachineAddress{.host = "-v", .path = "/srv"});  // one the address check would refuse
  EXPECT_EQ(again.arguments(), "-G\n--\n-v\n");
}

TEST(Reachability, AnswersWhetherTheEndpointTakesAConnection) {
  TempDir dir;
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the system picks a free one at `bind`, and `getsockname` reads it back
  // below.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t size = sizeof at;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
  const int open_port = ntohs(at.sin_port);

  MachinesStore machines(dir.path());
  ASSERT_TRUE(machines_add(machines, "ssh://me@127.0.0.1:" + std::to_string(open_port) + "/srv", std::nullopt, 1));
  FakeSsh ssh("", 1);  // a configuration that fails leaves the entry's own endpoint
  const std::uint64_t before = now_secs();
  const auto answer = machine_reachable(dir.path(), "m1");
  ASSERT_TRUE(answer) << answer.error();
  // The time is copied from the answer into the expected text, so this comparison fixes the keys
  // and their order; the value is checked against `before` next.
  EXPECT_EQ(answer->dump(),
            "{\"reachable\":true,\"checkedAt\":" + std::to_string((*answer)["checkedAt"].get<std::uint64_t>()) + "}");
  EXPECT_GE((*answer)["checkedAt"].get<std::uint64_t>(), before);
  // The check beneath: no time to connect in is a failed attempt, even where the port would answer.
  EXPECT_TRUE(platform::port_answers("127.0.0.1", static_cast<std::uint16_t>(open_port), std::chrono::seconds(3)));
  EXPECT_FALSE(platform::port_answers("127.0.0.1", static_cast<std::uint16_t>(open_port), std::chrono::seconds(0)));

  ::close(listener);  // nothing listens there any more
  EXPECT_EQ((*machine_reachable(dir.path(), "m1"))["reachable"], false);

  // An empty log shows that an unknown id is refused before the SSH client is started.
  FakeSsh unused("");
  EXPECT_EQ(machine_reachable(dir.path(), "m9").error(), "There is no machine m9 in the list.");
  EXPECT_EQ(unused.arguments(), "");
}

}  // namespace
}  // namespace morvik::ide
