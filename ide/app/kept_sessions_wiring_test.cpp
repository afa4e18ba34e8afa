// The session list over a restart of the program without a window: what the person stopped and
// what the closing ended both come back, each with its start time and who ended it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "ide/app/headless_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::json;

Json call_ok(HeadlessIde& ide, std::string_view name, const Json& args = Json::object()) {
  const auto answer = ide.call(name, args.dump());
  EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
  return answer.ok ? Json::parse(answer.text) : Json();
}

Json listed(HeadlessIde& ide, const std::string& id) {
  for (const Json& s : call_ok(ide, "sessions_list"))
    if (s["id"] == id) return s;
  return Json();
}

TEST(KeptSessionsWiring, ARestartGivesBackTheShellsStoppedAndLeftAtWork) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "shop");
  const Json open = {{"path", (dir / "shop").string()}, {"cols", 80}, {"rows", 24}, {"onEvent", "__CHANNEL__:1"}};
  Json at_work, stopped;
  {
    auto ide = test::start_headless_in(dir.path());
    at_work = call_ok(*ide, "terminal_open", open);
    stopped = call_ok(*ide, "terminal_open", open);
    ASSERT_TRUE(at_work.is_object() && stopped.is_object());
    call_ok(*ide, "session_stop", {{"id", stopped["id"]}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (listed(*ide, stopped["id"]).value("live", true) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  auto ide = test::start_headless_in(dir.path());
  const Json left = listed(*ide, at_work["id"]);
  const Json ended = listed(*ide, stopped["id"]);
  ASSERT_TRUE(left.is_object() && ended.is_object()) << call_ok(*ide, "sessions_list").dump(1);
  EXPECT_EQ(left["live"], false);
  EXPECT_EQ(left["startedAt"], at_work["startedAt"]);
  EXPECT_GT(left["startedAt"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(left.value("endedBy", ""), "closing") << left.dump();
  EXPECT_EQ(left["exitCode"], nullptr) << "the closing's own end of its program is not the session's";
  EXPECT_EQ(ended["startedAt"], stopped["startedAt"]);
  EXPECT_EQ(ended.value("endedBy", ""), "person") << ended.dump();
  // Its terminal says so, and the session can be taken off the list.
  std::string screen = call_ok(*ide, "session_screen", {{"id", at_work["id"]}, {"lines", 5}}).get<std::string>();
  std::ranges::replace(screen, '\n', ' ');  // its lines break between words
  EXPECT_NE(screen.find("was at work in " + (dir / "shop").string() + " when Morvik last closed."), std::string::npos)
      << screen;
  call_ok(*ide, "session_dismiss", {{"id", at_work["id"]}});
  EXPECT_TRUE(listed(*ide, at_work["id"]).is_null());
}

}  // namespace
}  // namespace morvik::ide
