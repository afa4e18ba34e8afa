#pragma once
// For the talk and transcript tests: the desktop program without a window on a temporary data
// folder, fixture agent homes, and the scripted agents first on PATH, keeping their transcripts
// where Claude Code does.

#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ide/app/headless_test_support.hpp"
#include "ide/app/main_state.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/terminal/terminal_end.hpp"
#include "ide/transcripts/transcript_state.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/transcript_fixtures.hpp"

namespace morvik::ide::test {

using nlohmann::json;

struct Desk {
  Desk() {
    ide = start_headless_in(dir.path());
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
  bool screen_shows(const std::string& id, std::string_view text) {
    return eventually([&] {
      const auto answer = call("session_screen", {{"id", id}, {"lines", 40}});
      return answer.ok && json::parse(answer.text).get<std::string>().find(text) != std::string::npos;
    });
  }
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

  // The sessions added by hand have no program of their own to end; the headless program stops the
  // others as it ends.
  ~Desk() {
    for (const Session& s : sessions) mark_session_ended(*main().sessions, s.id, 0);
  }

  testing::TempDir dir;
  testing::TranscriptHomes homes;
  testing::FakeAgents agents;
  ScopedEnv path{"PATH", agents.path_value()};
  ScopedEnv transcripts{"FAKE_AGENT_TRANSCRIPTS", "1"};
  ScopedEnv claude_home{"CLAUDE_CONFIG_DIR", homes.claude().string()};
  std::unique_ptr<HeadlessIde> ide;
  std::deque<Session> sessions;
};

// The arguments of `session_start` for an agent in the checkout of `repo`.
inline json start_args(const std::filesystem::path& repo, std::string_view agent) {
  return {{"request",
           {{"repoPath", repo.string()}, {"agent", agent}, {"isolation", "checkout"}, {"cols", 100}, {"rows", 30}}},
          {"onEvent", "__CHANNEL__:1"}};
}

}  // namespace morvik::ide::test
