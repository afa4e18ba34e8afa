// The talk and transcript commands through the command surface, as the window's page calls them,
// on a data folder of their own and fixture agent homes.

#include "ide/transcripts/transcript_command_table.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/app/headless_test_support.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/state/main_state.hpp"
#include "ide/transcripts/transcript_state.hpp"
#include "testsupport/transcript_fixtures.hpp"

namespace morvik::ide {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A running program for one test: the constructor starts it on a temporary folder, and add puts
// sessions into its tables. The folders are declared before ide, so they outlive it when the
// members are destroyed in reverse order.
struct Desk {
  Desk() {
    ide = test::start_headless_in(dir.path());
    // session_agent_homes hands these on as the defaults, so the lookups go to the fixture folders
    // and not to the homes worked out at start-up.
    main().transcripts->default_homes = {homes.claude(), homes.codex()};
  }
  MainState& main() { return ide->main(); }

  Session& add(std::string id, AgentKind agent, std::string cwd) {
    Session s{.id = std::move(id), .agent = agent, .label = "Builder · app", .cwd = std::move(cwd), .started_at = 0};
    EXPECT_TRUE(register_session(*main().sessions, s));
    sessions.push_back(s);
    return sessions.back();
  }

  shell::MemoryShell::Answer call(std::string_view name, const json& args) { return ide->call(name, args.dump()); }
  std::string ok(std::string_view name, const json& args) {
    const auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
    return answer.text;
  }
  std::string refusal(std::string_view name, const json& args) {
    const auto answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name << " answered " << answer.text;
    return answer.text;
  }

  testing::TempDir dir;
  testing::TranscriptHomes homes;
  std::unique_ptr<HeadlessIde> ide;
  // A deque keeps references to its elements valid when more are pushed at the end, which the
  // reference returned by add relies on.
  std::deque<Session> sessions;
};

std::uint64_t line_offset(std::string_view text, std::size_t k) {
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < k; ++i) at = text.find('\n', at) + 1;
  return at;
}

TEST(ThreadRead, AnswersTheChatAsExactJsonAndThenOnlyWhatIsNew) {
  Desk desk;
  desk.add("s1", AgentKind::codex, "/work/app");
  const std::string sample = testing::codex_sample("/work/app");
  // Today's UTC folder, as the session has no start. Should midnight pass before the call, this
  // day is the one before the new one and is still searched.
  const auto day = [] {
    const auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd(now);
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return std::string(text);
  }();
  const fs::path file = desk.homes.codex_file(day, "rollout-1.jsonl", sample);
  const auto at = std::string(testing::k_fixture_time);
  const auto msg = [&](std::size_t line, std::string who, std::string text) {
    return R"({"id":")" + std::to_string(line_offset(sample, line)) + R"(.0","at":")" + at + R"(","who":")" + who +
           R"(","text":)" + json(text).dump() + "}";
  };
  const std::string expected = R"({"available":true,"source":)" + json(file.string()).dump() +
                               R"(,"earlier":0,"messages":[)" + msg(2, "person", "Bitte prüfen: ☃") + "," +
                               msg(3, "tool", "shell · git commit -m wip") + "," + msg(5, "tool", "shell") + "," +
                               msg(6, "tool", "apply_patch · *** Begin Patch") + "," + msg(7, "person", "a\nb") + "," +
                               msg(9, "agent", "Fertig.") + "," + msg(10, "agent", "all done") +
                               R"(],"shown":400,"whole":true,"note":null})";
  EXPECT_EQ(desk.ok("thread_read", {{"id", "s1"}}), expected);

  const std::string last = std::to_string(line_offset(sample, 10)) + ".0";
  testing::append_file(file, testing::codex_agent("und noch etwas"));
  // Only the appended line lies after the last id, so one message comes back and the answer is
  // marked as not whole.
  const std::string more = desk.ok("thread_read", {{"id", "s1"}, {"since", {file.string(), last}}});
  EXPECT_EQ(json::parse(more)["messages"].size(), 1u);
  EXPECT_EQ(json::parse(more)["whole"], false);
  const std::string as_object =
      desk.ok("thread_read", {{"id", "s1"}, {"since", {{"source", file.string()}, {"after", last}}}});
  EXPECT_EQ(json::parse(as_object)["messages"].size(), 1u);
}

TEST(ThreadRead, RefusesUnknownSessionsAndMalformedSince) {
  Desk desk;
  // A shell session has no transcript, yet a malformed since is refused all the same.
  desk.add("s2", AgentKind::shell, "/work/app");
  EXPECT_EQ(desk.refusal("thread_read", {{"id", "nobody"}}), "there is no session nobody");
  EXPECT_EQ(desk.refusal("thread_read", {{"id", "s2"}, {"since", {{"source", "x"}}}}),
            "invalid args `since` for command `thread_read`: missing field `after`");
  EXPECT_NE(desk.refusal("thread_read", {{"id", "s2"}, {"since", {"x"}}}).find("invalid args `since`"),
            std::string::npos);
  EXPECT_NE(desk.refusal("thread_read", {{"id", "s2"}, {"since", 5}}).find("invalid args `since`"), std::string::npos);
  // An explicit null counts as no since: the call succeeds and reports that nothing is available.
  EXPECT_EQ(json::parse(desk.ok("thread_read", {{"id", "s2"}, {"since", nullptr}}))["available"], false);
}

}  // namespace
}  // namespace morvik::ide
