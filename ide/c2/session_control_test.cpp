#include "ide/c2/session_control.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "ide/c2/route_reader.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

std::shared_ptr<StructuredSession> listed_session(C2Sessions& sessions, std::string id) {
  auto session = std::make_shared<StructuredSession>();
  session->id = id;
  session->label = "label " + id;
  session->path = "/w/shop-" + id;
  sessions.lock_anyway()->emplace(std::move(id), session);
  return session;
}

TEST(SessionControl, TheListingSummarisesEverySessionOrderedByIdAndPauseIsNotSupported) {
  C2Sessions sessions;
  EXPECT_EQ(c2_list(sessions), "[]");
  for (const char* id : {"b", "ab", "a"}) listed_session(sessions, id);
  auto b = find_c2_session(sessions, "b");
  ASSERT_TRUE(b);
  (*b)->branch = "morvik/b";
  (*b)->profile = "reviewer";
  (*b)->path = std::string("/w/bad-\xff");
  (*b)->route.lock_anyway()->ended = true;

  const std::string route = R"("vendor":"claude","route":{"vendor":"claude","kind":"structured","cliVersion":""})";
  EXPECT_EQ(c2_list(sessions),
            "[{\"id\":\"a\"," + route +
                R"(,"label":"label a","path":"/w/shop-a","branch":null,"ended":false,"confined":false},)"
                "{\"id\":\"ab\"," +
                route +
                R"(,"label":"label ab","path":"/w/shop-ab","branch":null,"ended":false,"confined":false},)"
                "{\"id\":\"b\"," +
                route +
                R"(,"label":"label b","path":"/w/bad-)"
                "\xEF\xBF\xBD"
                R"(","branch":"morvik/b","profile":"reviewer",)"
                R"("ended":true,"confined":false}])");

  EXPECT_EQ(c2_pause(sessions, "ab"), "notSupported");
  const auto unknown = c2_pause(sessions, "zz");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(route_error_text(unknown.error()), R"({"code":"unknown-session","text":"no session `zz`"})");
}

bool alive(pid_t pid) {
  const auto record = platform::read_process(static_cast<std::uint32_t>(pid));
  return record && record->alive();
}

// A scripted agent in its own process group, started with its output read by the route.
struct RunningAgent {
  std::shared_ptr<StructuredSession> session = std::make_shared<StructuredSession>();
  std::thread reader;
  pid_t pid = -1;

  explicit RunningAgent(const std::string& script) {
    platform::Command command;
    command.program = "/bin/sh";
    command.args = {"-c", script};
    command.in = platform::Stdio::pipe();
    command.out = platform::Stdio::pipe();
    command.grouping = platform::Grouping::new_process_group;
    auto child = platform::spawn(command);
    if (!child) throw std::system_error(child.error());
    pid = child->pid();
    session->id = "c-1";
    *session->input.pipe.lock_anyway() = std::move(child->stdin_pipe());
    platform::UniqueFd output = std::move(child->stdout_pipe());
    *session->process.lock_anyway() = std::move(*child);
    reader = std::thread(read_route_output, std::ref(*session), std::move(output));
  }
  ~RunningAgent() {
    if (reader.joinable()) reader.join();
  }
  RunningAgent(const RunningAgent&) = delete;
  RunningAgent& operator=(const RunningAgent&) = delete;

  // The exit code once the stop has reaped the process, within ten seconds.
  std::optional<int> exit_code() {
    for (int n = 0; n < 200; ++n) {
      if (auto process = session->process.lock_anyway(); *process && (*process)->exit_code())
        return (*process)->exit_code();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
};

TEST(SessionControl, StopClosesTheInputAndKillsAnAgentThatIgnoresItWithWhatItStartedAfterTheGrace) {
  testing::TempDir dir;
  const auto pid_file = dir / "sleeper";
  RunningAgent agent("trap '' TERM HUP; sleep 60 & echo $! > '" + pid_file.string() +
                     "'; echo '{\"type\":\"system\",\"subtype\":\"init\"}'; while :; do sleep 0.1; done");
  pid_t sleeper = -1;
  for (int n = 0; n < 200 && sleeper <= 0; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream(pid_file) >> sleeper;
  }
  ASSERT_GT(sleeper, 0);

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(c2_stop(agent.session, std::chrono::milliseconds(600)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300));
  EXPECT_TRUE(agent.session->route.lock_anyway()->stop_requested);
  EXPECT_FALSE(agent.session->input.pipe.lock_anyway()->has_value());
  EXPECT_TRUE(alive(sleeper));

  EXPECT_EQ(agent.exit_code(), 128 + SIGKILL);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(600));
  for (int n = 0; n < 100 && alive(sleeper); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(alive(sleeper));
  agent.reader.join();
  EXPECT_TRUE(agent.session->route.lock_anyway()->ended);
  // A second stop finds the input closed and the process reaped, and changes nothing.
  EXPECT_TRUE(c2_stop(agent.session, std::chrono::milliseconds(0)));
  EXPECT_EQ(agent.exit_code(), 128 + SIGKILL);
}

TEST(SessionControl, AnAgentThatEndsAtTheEndOfItsInputIsNotKilled) {
  RunningAgent agent("cat > /dev/null; exit 3");
  ASSERT_TRUE(c2_stop(agent.session, std::chrono::seconds(5)));
  EXPECT_EQ(agent.exit_code(), 3);
}

}  // namespace
}  // namespace morvik::ide
