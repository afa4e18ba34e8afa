// The real Claude Code scripts/setup installed, on the structured route through the program's own
// commands: started in a worktree of its own, sent prompts, its permission prompts answered yes, no
// and with the rule it offered, and stopped, leaving nothing running. It runs offline against the
// scripted model service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ide/c2/c2_test_support.hpp"
#include "testsupport/model_endpoint.hpp"
#include "testsupport/real_claude.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing::structured_route {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Sets variables of this process (which Claude Code inherits) while it lives.
class EnvironmentScope {
 public:
  void set(const std::string& name, const std::string& value) {
    const char* was = std::getenv(name.c_str());
    saved_.emplace_back(name, was != nullptr ? std::optional<std::string>(was) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~EnvironmentScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class RealClaudeCodeStructuredRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = real_claude_unavailable(); !why.empty()) GTEST_SKIP() << why;
    make_repository(repo_.path());
    prepare_claude_home(dir_ / "home");
    env_.set("HOME", (dir_ / "home").string());
    env_.set("ANTHROPIC_BASE_URL", model_.base_url());
    env_.set("ANTHROPIC_API_KEY", std::string(k_offline_api_key));
    env_.set("DISABLE_AUTOUPDATER", "1");
    // Claude Code refuses some of its flags as root unless told it runs in a sandbox, which it does.
    if (::geteuid() == 0) env_.set("IS_SANDBOX", "1");
  }
  void TearDown() override {
    route_.stop_all(std::chrono::seconds(3), 20s);
    route_.emitter->unlisten(heard_);
  }

  std::expected<Json, std::string> call(std::string_view name, const Json& args) { return route_.call(name, args); }
  // Every event of the session so far, through c2_events.
  Json events(const std::string& id) {
    auto page = call("c2_events", {{"id", id}, {"since", 0}});
    return page ? (*page)["events"] : Json::array();
  }
  // The first event after the first `after` ones that satisfies `test`, waiting for it at most 90 s.
  std::optional<Json> wait_for(const std::string& id, std::size_t after, const std::function<bool(const Json&)>& test) {
    for (auto deadline = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
      const Json all = events(id);
      for (std::size_t n = after; n < all.size(); ++n)
        if (test(all[n])) return all[n];
    }
    return std::nullopt;
  }
  static std::function<bool(const Json&)> kind(std::string want) {
    return [want = std::move(want)](const Json& e) { return e["kind"] == want; };
  }

  TempDir dir_;
  TempDir repo_;
  ScriptedModel model_;
  EnvironmentScope env_;
  const InstalledClaudeOnPath on_path_;
  ide::test::C2CommandRig route_{dir_ / "worktrees"};
  // Every c2-event the windows were sent, as sent.
  std::mutex heard_lock_;
  std::vector<std::string> sent_;
  const std::uint64_t heard_ = route_.emitter->listen("c2-event", [this](std::string_view, std::string_view payload) {
    const std::scoped_lock hold(heard_lock_);
    sent_.emplace_back(payload);
  });
};

TEST_F(RealClaudeCodeStructuredRoute,
       APromptRunsInItsWorktreeItsPromptsAreAnsweredYesNoAndWithARuleAndTheStopLeavesNothing) {
  const std::string allowed = model_.then_call("Bash", {{"command", "touch allowed.txt"}});
  model_.then_say("Made it.");
  const std::string denied = model_.then_call("Bash", {{"command", "touch denied.txt"}});
  model_.then_say("Left it.");
  model_.then_call("Bash", {{"command", "touch ruled.txt"}});
  model_.then_say("Kept the rule.");
  const std::string unasked = model_.then_call("Bash", {{"command", "touch ruled.txt"}});
  model_.then_say("Again.");

  const Json request = {{"vendor", "claude"},
                        {"autonomy", "everyStep"},
                        {"place", {{"ownWorktree", {{"repo", repo_.path().string()}}}}},
                        {"role", "agent"},
                        {"label", "Shop"}};
  const auto started = call("c2_start", {{"request", request}});
  ASSERT_TRUE(started) << started.error();
  const std::string id = (*started)["id"];
  const std::filesystem::path worktree = (*started)["path"].get<std::string>();
  EXPECT_EQ((*started)["route"]["cliVersion"].get<std::string>().find(installed_claude_version()), 0u)
      << started->dump();

  // Yes: the command runs in the worktree and the agent goes on to its word.
  ASSERT_TRUE(
      call("c2_send", {{"id", id}, {"send", {{"text", "make the file"}, {"from", "person"}, {"mode", "queue"}}}}));
  const auto asked = wait_for(id, 0, kind("permission-request"));
  ASSERT_TRUE(asked) << events(id).dump();
  // Claude Code says it is ready once it takes in its first message.
  EXPECT_TRUE(wait_for(id, 0, kind("ready")));
  EXPECT_EQ((*asked)["tool"], "Bash");
  EXPECT_EQ((*asked)["summary"], "touch allowed.txt");
  const std::size_t after_first = events(id).size();
  ASSERT_TRUE(call("c2_answer", {{"permission", (*asked)["id"]}, {"answer", "allowOnce"}, {"by", "person"}}));
  const auto ran = wait_for(id, after_first, kind("tool-result"));
  ASSERT_TRUE(ran) << events(id).dump();
  EXPECT_TRUE((*ran)["ok"].get<bool>()) << ran->dump();
  EXPECT_TRUE(wait_for(id, after_first, [](const Json& e) {
    return e["kind"] == "message" && e["text"] == "Made it.";
  })) << events(id).dump();
  ASSERT_TRUE(wait_for(id, after_first, kind("turn-usage")));
  EXPECT_TRUE(std::filesystem::exists(worktree / "allowed.txt"));

  // No: the command never runs, the agent hears the reason and goes on.
  const std::size_t after_turn = events(id).size();
  ASSERT_TRUE(
      call("c2_send", {{"id", id}, {"send", {{"text", "make another"}, {"from", "person"}, {"mode", "queue"}}}}));
  const auto asked_again = wait_for(id, after_turn, kind("permission-request"));
  ASSERT_TRUE(asked_again) << events(id).dump();
  ASSERT_TRUE(call("c2_answer", {{"permission", (*asked_again)["id"]},
                                 {"answer", {{"no", {{"reason", "not in this test"}}}}},
                                 {"by", "person"}}));
  EXPECT_TRUE(wait_for(id, after_turn, [](const Json& e) { return e["kind"] == "message" && e["text"] == "Left it."; }))
      << events(id).dump();
  const auto told = model_.wait_for(
      [&](const ScriptedModel::Request& r) {
        const auto result = r.tool_result(denied);
        return result && result->find("not in this test") != std::string::npos;
      },
      30s);
  EXPECT_TRUE(told) << "the agent was not told why";
  EXPECT_FALSE(std::filesystem::exists(worktree / "denied.txt"));
  EXPECT_TRUE(model_.wait_for([&](const ScriptedModel::Request& r) { return r.tool_result(allowed).has_value(); }, 1s));

  // For this helper: the rule Claude Code offered is kept for the session, so the same command
  // later runs without a prompt.
  const std::size_t after_no = events(id).size();
  ASSERT_TRUE(
      call("c2_send", {{"id", id}, {"send", {{"text", "keep a rule"}, {"from", "person"}, {"mode", "queue"}}}}));
  const auto asked_rule = wait_for(id, after_no, kind("permission-request"));
  ASSERT_TRUE(asked_rule) << events(id).dump();
  ASSERT_TRUE(call("c2_answer", {{"permission", (*asked_rule)["id"]}, {"answer", "forThisHelper"}, {"by", "person"}}));
  ASSERT_TRUE(wait_for(id, after_no, [](const Json& e) {
    return e["kind"] == "message" && e["text"] == "Kept the rule.";
  })) << events(id).dump();
  EXPECT_TRUE(std::filesystem::exists(worktree / "ruled.txt"));
  const std::size_t after_rule = events(id).size();
  ASSERT_TRUE(call("c2_send", {{"id", id}, {"send", {{"text", "once more"}, {"from", "person"}, {"mode", "queue"}}}}));
  ASSERT_TRUE(wait_for(id, after_rule, [](const Json& e) { return e["kind"] == "message" && e["text"] == "Again."; }))
      << events(id).dump();
  EXPECT_TRUE(model_.wait_for([&](const ScriptedModel::Request& r) { return r.tool_result(unasked).has_value(); }, 1s));
  for (const Json& e : events(id))
    if (e["seq"].get<std::size_t>() > after_rule) {
      EXPECT_NE(e["kind"], "permission-request") << e.dump();
    }

  // The stop: the agent ends, its end is journalled and nothing of the session runs.
  ASSERT_TRUE(call("c2_stop", {{"id", id}, {"reason", "done"}}));
  ASSERT_TRUE(wait_for(id, 0, kind("exited"))) << events(id).dump();
  EXPECT_TRUE(processes_with_env("MORVIK_SESSION=" + id).empty());
  const Json all = events(id);
  for (std::size_t n = 0; n < all.size(); ++n) EXPECT_EQ(all[n]["seq"], n + 1) << all.dump();
  // The windows were sent each of those events once, in the same order and the same form.
  std::vector<Json> sent;
  {
    const std::scoped_lock hold(heard_lock_);
    for (const std::string& payload : sent_) sent.push_back(Json::parse(payload));
  }
  EXPECT_EQ(Json(sent), all);
  EXPECT_EQ(all[0]["kind"], "starting");
  const Json listed = *call("c2_list", Json::object());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0]["ended"].get<bool>());
}

}  // namespace
}  // namespace morvik::testing::structured_route
