// The real Claude Code, installed by scripts/setup, driven through the program's own window: started
// from the Team room, typed into with the keyboard, its questions answered from the inbox, stopped.
// It runs offline against a scripted model service; these tests run in a network namespace of their
// own whose only interface is the loopback one.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <tuple>

#include "common/fs/read_file.hpp"
#include "ide/gate_proof/gate_proof.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/mcp_fixture.hpp"
#include "testsupport/model_endpoint.hpp"
#include "testsupport/page.hpp"
#include "testsupport/real_claude.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// How long the agent may take for what it shows: it starts in a few seconds when the machine is idle.
constexpr auto k_agent_patience = 90s;

// A card of a question asked through its question tool, read once the agent had drawn the whole
// question: its last entry, the one for typing an answer of one's own, is named in the card.
bool read_whole(const Json& card) { return card.dump().find("Type something else") != std::string::npos; }

class RealClaudeCode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = real_claude_unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    make_repository(repo_.path());
    const auto home = data_dir_ / "home";
    prepare_claude_home(home);
    auto env = window_test_env(xvfb_, runtime_dir_.path(), data_dir_.path());
    const char* path = std::getenv("PATH");
    env["PATH"] = installed_claude().parent_path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    env["HOME"] = home.string();
    env["SHELL"] = "/bin/bash";
    env["ANTHROPIC_BASE_URL"] = model_.base_url();
    env["ANTHROPIC_API_KEY"] = std::string(k_offline_api_key);
    env["DISABLE_AUTOUPDATER"] = "1";
    // Claude Code refuses some of its flags as root unless told it runs in a sandbox, which it does.
    if (::geteuid() == 0) env["IS_SANDBOX"] = "1";
    // Claude Code offers MCP tools behind a search tool of its own unless told not to; the program's
    // connector rules and gate name them directly.
    env["ENABLE_TOOL_SEARCH"] = "false";
    // The library offers one connector, served on this machine by the fixture.
    write_file(data_dir_ / "index.json", Json::array({{{"id", "fixture"},
                                                       {"name", "Fixture"},
                                                       {"signIn", "none"},
                                                       {"url", connector_.address()},
                                                       {"says", "Fixture · themes"},
                                                       {"read", {"read_theme"}},
                                                       {"live", {"publish_theme"}}}})
                                             .dump());
    env["MORVIK_AUTOMATION_CONNECTOR_INDEX"] = (data_dir_ / "index.json").string();
    env_ = env;
    ASSERT_NO_FATAL_FAILURE(open("real-claude-webdriver.log"));
  }

  // Opens the program's window, as it was closed, and goes to the Team room.
  void open(const std::string& log) {
    page_.reset();
    driver_.reset();
    driver_ = std::make_unique<WebDriver>(env_, build_dir() / log);
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    page_ = std::make_unique<Page>(*driver_);
    ASSERT_TRUE(
        page_->eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-testid=status-version]')"))
        << "the interface did not come up";
    ASSERT_TRUE(to_team_room());
  }

  // The program's end hangs up on the agents it started, and Claude Code writes its last files into
  // its home as it ends: the test's folders go only once no process of that home is left, or they
  // would be written again, or left half removed, after they went.
  void TearDown() override {
    page_.reset();
    driver_.reset();
    const std::string home = "HOME=" + (data_dir_ / "home").string();
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !processes_with_env(home).empty() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(100ms);
    const std::vector<int> left = processes_with_env(home);
    for (const int pid : left) (void)::kill(pid, SIGKILL);
    EXPECT_TRUE(left.empty()) << "processes of this test's agents outlived the program by a minute";
  }

  // Into the Team room with its key, as a person would; true once the keyboard is in its start form
  // (with no terminal open yet).
  bool to_team_room() {
    driver_->chord({k_key_ctrl, "2"});
    return page_->eventually("return document.activeElement === document.querySelector('[data-testid=start-seat]')");
  }

  // Starts Claude Code from the Team room on the repository's own checkout; its session id.
  std::string start_in_checkout() {
    auto& d = *driver_;
    EXPECT_TRUE(page_->click("[data-agent=claude]"));
    EXPECT_TRUE(page_->click("[data-isolation=checkout]"));
    d.execute("document.querySelector('[data-testid=start-path]').focus()");
    d.type(repo_.path().string() + k_key_enter);
    EXPECT_TRUE(page_->eventually("return !!document.querySelector('[data-testid=session-pane]')"))
        << page_->text_of("[data-testid=team-room]");
    return only_session();
  }

  // The repository joins the project "Shop", as the Projects room does it.
  void add_project() {
    EXPECT_EQ(page_->invoke("project_create", {{"name", "Shop"}})[0], "ok");
    const Json added = page_->invoke("repository_add", {{"project", "Shop"}, {"path", repo_.path().string()}});
    EXPECT_EQ(added[0], "ok") << added.dump();
  }

  // Starts Claude Code from the Team room in a worktree of its own, the repository being one of a
  // project's; its session id.
  std::string start_in_worktree() {
    EXPECT_TRUE(page_->eventually(
        "return document.querySelector('[data-testid=start-repository]').selectedOptions[0].textContent === " +
        Json("Shop · " + repo_.path().filename().string()).dump()));
    EXPECT_TRUE(page_->click("[data-agent=claude]"));
    EXPECT_TRUE(page_->click("[data-isolation=worktree]"));
    EXPECT_TRUE(page_->eventually("return !document.querySelector('[data-testid=start-button]').disabled"));
    EXPECT_TRUE(page_->click("[data-testid=start-button]"));
    EXPECT_TRUE(page_->eventually("return !!document.querySelector('[data-testid=session-pane]')"))
        << page_->text_of("[data-testid=team-room]");
    return only_session();
  }

  // In the inbox, answers the open choice card whose question holds `question` with the answer whose
  // label holds `label`, once the card offers it (a card raised while its menu was still being drawn
  // gains its answers when the rest is there), then goes back to the Team room. The question as the
  // card put it, or empty when no such card came.
  std::string answer_card(const std::string& question, const std::string& label) {
    driver_->chord({k_key_ctrl, "3"});
    const std::string find =
        "const card = [...document.querySelectorAll('[data-testid=inbox-card][data-kind=choice]')].find((c) => "
        "c.querySelector('[data-testid=card-question]').textContent.includes(" +
        Json(question).dump() +
        "));"
        "const button = card && [...card.querySelectorAll('[data-testid=card-answer]')].find((b) => "
        "b.textContent.includes(" +
        Json(label).dump() + "));";
    if (!page_->eventually(find + "return !!button", k_agent_patience)) {
      ADD_FAILURE() << "no card asks " << question << " offering " << label
                    << "; the inbox: " << page_->text_of("[data-testid=inbox]");
      driver_->chord({k_key_ctrl, "2"});
      return {};
    }
    const Json asked =
        page_->run(find + "button.click(); return card.querySelector('[data-testid=card-question]').textContent");
    EXPECT_TRUE(page_->eventually("return !!document.querySelector('[data-testid=inbox-said]')"))
        << page_->text_of("[data-testid=inbox]");
    driver_->chord({k_key_ctrl, "2"});
    return asked.get<std::string>();
  }

  std::string only_session() {
    const Json listed = page_->invoke("sessions_list", Json::object());
    if (listed[0] != "ok" || listed[1].size() != 1) return {};
    return listed[1][0]["id"].get<std::string>();
  }

  // The session's screen as the program's screen model reads it.
  std::string screen(const std::string& session) {
    const Json read = page_->invoke("session_screen", {{"id", session}, {"lines", 200}});
    return read[0] == "ok" ? read[1].get<std::string>() : "(" + read.dump() + ")";
  }
  bool screen_shows(const std::string& session, const std::string& needle,
                    std::chrono::milliseconds limit = k_agent_patience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (screen(session).find(needle) != std::string::npos) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
  // The input box is drawn, empty, with its key hint below it.
  bool reaches_input_box(const std::string& session) { return screen_shows(session, "? for shortcuts"); }

  // The command line of every process of the session (the program marks them all with its id).
  std::vector<std::string> session_processes(const std::string& session) {
    std::vector<std::string> lines;
    for (const int pid : processes_with_env("MORVIK_SESSION=" + session)) {
      // A process that ended since it was found reads as an error and is left out.
      auto read = morvik::fs::read_file("/proc/" + std::to_string(pid) + "/cmdline", 1 << 20);
      if (!read) continue;
      std::string line = std::move(*read);
      std::ranges::replace(line, '\0', ' ');
      lines.push_back(std::move(line));
    }
    return lines;
  }

  // Stops the session with the pane's Stop, as the person does; true once no process of it is left.
  bool stop_ends_every_process(const std::string& session) {
    EXPECT_FALSE(session_processes(session).empty());
    if (!page_->click("[data-testid=stop-button]") || !page_->click("[data-testid=stop-yes]")) return false;
    EXPECT_TRUE(page_->eventually(
        "return document.querySelector('[data-testid=pane-state]').textContent === 'stopped by you'"));
    for (const auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms))
      if (session_processes(session).empty()) return true;
    ADD_FAILURE() << "still running: " << ::testing::PrintToString(session_processes(session));
    return false;
  }

  // True once typing goes to the session's terminal: back in the room by its key, the terminal takes
  // the keyboard by itself.
  bool typing_goes_to_the_terminal() {
    return page_->eventually(
        "return document.activeElement === document.querySelector('[data-testid=terminal] .xterm-helper-textarea')");
  }

  // Waits for the session's open choice card whose question holds `question` once `whole` holds for
  // it (a card raised while the agent was still drawing its question gains the rest when it is
  // there), opens the inbox by its key from the Team room, which puts the keyboard on that card, and
  // gives what the card shows: its question, its answers as their buttons read, and its detail.
  Json card_by_key(const std::string& session, const std::string& question,
                   const std::function<bool(const Json&)>& whole) {
    const auto waiting = [&] {
      const Json listed = page_->invoke("inbox_list", Json::object());
      return listed[0] == "ok" && std::ranges::any_of(listed[1], [&](const Json& card) {
               return card["kind"] == "choice" && card["answer"].is_null() && card["fromSession"] == session &&
                      card["question"].get<std::string>().find(question) != std::string::npos && whole(card);
             });
    };
    for (const auto until = std::chrono::steady_clock::now() + k_agent_patience;
         !waiting() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(waiting()) << page_->invoke("inbox_list", Json::object()).dump(1) << screen(session);
    // From the Team room: the inbox opened by its key from within itself leaves the keyboard where
    // the person had put it.
    driver_->chord({k_key_ctrl, "2"});
    EXPECT_TRUE(typing_goes_to_the_terminal());
    driver_->chord({k_key_ctrl, "3"});
    EXPECT_TRUE(
        page_->eventually("const card = document.activeElement;"
                          "return card?.dataset?.testid === 'inbox-card' && card.dataset.kind === 'choice' &&"
                          "  card.querySelector('[data-testid=card-question]').textContent.includes(" +
                          Json(question).dump() + ")"))
        << page_->text_of("[data-testid=inbox]");
    return page_->run(R"JS(
      const card = document.activeElement;
      return {
        question: card.querySelector('[data-testid=card-question]')?.textContent ?? '',
        answers: [...card.querySelectorAll('[data-testid=card-answer]')].map((a) => a.textContent),
        detail: card.querySelector('.inbox-detail')?.textContent ?? '',
      })JS");
  }

  // Whether the agent's next request gives the model the result of its call `call`, and the result
  // tells each of `answers`: a question with the answer it was given.
  bool tells_the_model(const std::string& session, const std::string& call,
                       const std::vector<std::pair<std::string, std::string>>& answers) {
    const auto told = model_.wait_for(
        [&](const ScriptedModel::Request& r) { return r.turn() && r.tool_result(call).has_value(); }, k_agent_patience);
    if (!told) {
      ADD_FAILURE() << "the model was never told the answers to " << call << "\n" << screen(session);
      return false;
    }
    const std::string result = *told->tool_result(call);
    const bool all = std::ranges::all_of(answers, [&](const auto& answer) {
      return result.find(Json(answer.first).dump() + "=" + Json(answer.second).dump()) != std::string::npos;
    });
    EXPECT_TRUE(all) << result;
    return all;
  }

  std::map<std::string, std::string> env_;
  ScriptedModel model_;
  FixtureMcpServer connector_{{{"read_theme", "The theme is autumn."}, {"publish_theme", "Published autumn."}}};
  TempDir repo_;
  Xvfb xvfb_;
  TempDir runtime_dir_;
  TempDir data_dir_;
  std::unique_ptr<WebDriver> driver_;
  std::unique_ptr<Page> page_;
};

TEST_F(RealClaudeCode, StartedFromTheTeamRoomItTakesATypedPromptShowsTheReplyAndStopsCleanly) {
  auto& d = *driver_;
  model_.then_say("Scripted hello from the model");
  prepare_claude_home(data_dir_ / "home", {repo_.path()});
  const std::string session = start_in_checkout();
  ASSERT_FALSE(session.empty());
  ASSERT_TRUE(reaches_input_box(session)) << screen(session);
  ASSERT_TRUE(typing_goes_to_the_terminal());

  d.type("say hello, please" + k_key_enter);
  const auto asked = model_.wait_for([](const ScriptedModel::Request& r) { return r.turn(); }, k_agent_patience);
  ASSERT_TRUE(asked) << screen(session);
  EXPECT_EQ(asked->last_user_text(), "say hello, please");
  ASSERT_TRUE(screen_shows(session, "Scripted hello from the model")) << screen(session);

  // Stop ends every process of the agent; its screen stays as it was, not redrawn into a garble.
  ASSERT_TRUE(stop_ends_every_process(session));
  const std::string after = screen(session);
  const auto once = [&](const std::string& text) {
    const auto at = after.find(text);
    return at != std::string::npos && after.find(text, at + 1) == std::string::npos;
  };
  EXPECT_TRUE(once("say hello, please")) << after;
  EXPECT_TRUE(once("Scripted hello from the model")) << after;
}

TEST_F(RealClaudeCode, InItsOwnWorktreeItsQuestionsAreAnsweredFromTheInboxAndItsCommandRunsThere) {
  auto& d = *driver_;
  const std::string call = model_.then_call(
      "Bash", {{"command", "pwd > made-by-agent.txt && echo wrote-it"}, {"description", "Note the working folder"}});
  model_.then_say("The file is written.");
  add_project();
  const std::string session = start_in_worktree();
  ASSERT_FALSE(session.empty());

  // A folder it has not seen: it asks whether to trust it, and the person answers in the inbox.
  EXPECT_FALSE(answer_card("trust", "Yes").empty());
  ASSERT_TRUE(reaches_input_box(session)) << screen(session);
  ASSERT_TRUE(typing_goes_to_the_terminal());
  d.type("note where you work" + k_key_enter);

  // The command needs the person's leave: the card it raises is answered, and the agent goes on.
  EXPECT_FALSE(answer_card("proceed", "Yes").empty()) << screen(session);
  const auto result = model_.wait_for(
      [&](const ScriptedModel::Request& r) { return r.turn() && r.tool_result(call).has_value(); }, k_agent_patience);
  ASSERT_TRUE(result) << screen(session);
  EXPECT_NE(result->tool_result(call)->find("wrote-it"), std::string::npos) << *result->tool_result(call);
  ASSERT_TRUE(screen_shows(session, "The file is written.")) << screen(session);

  // It ran in the session's worktree, not in the repository's own checkout.
  const Json listed = page_->invoke("sessions_list", Json::object());
  const std::filesystem::path worktree = listed[1][0]["cwd"].get<std::string>();
  EXPECT_NE(std::filesystem::weakly_canonical(worktree), std::filesystem::weakly_canonical(repo_.path()));
  ASSERT_TRUE(std::filesystem::exists(worktree / "made-by-agent.txt")) << listed.dump();
  EXPECT_EQ(read_file(worktree / "made-by-agent.txt"), std::filesystem::canonical(worktree).string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(repo_ / "made-by-agent.txt"));

  // Stopped while a command it runs is still at work: the command ends with it.
  model_.then_call("Bash", {{"command", "sleep 600"}, {"description", "Wait a while"}});
  ASSERT_TRUE(reaches_input_box(session)) << screen(session);
  ASSERT_TRUE(typing_goes_to_the_terminal());
  // (Claude Code lets a plain sleep run without asking.)
  d.type("wait a while" + k_key_enter);
  const auto sleeping = [&] {
    return std::ranges::any_of(session_processes(session),
                               [](const std::string& line) { return line.starts_with("sleep 600"); });
  };
  for (const auto until = std::chrono::steady_clock::now() + k_agent_patience;
       !sleeping() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(sleeping()) << screen(session);
  EXPECT_TRUE(stop_ends_every_process(session));
}

TEST_F(RealClaudeCode, AConnectorsToolsAreOfferedAndItsHookAsksTheGateBeforeALiveOne) {
  auto& d = *driver_;
  const std::string read = model_.then_call("mcp__morvik-fixture__read_theme", Json::object());
  const std::string publish = model_.then_call("mcp__morvik-fixture__publish_theme", {{"name", "autumn"}});
  model_.then_say("Published.");
  add_project();
  // The program's own gate proof passes on this Claude Code and records it, as it does for a
  // version newer than those it knows.
  {
    const InstalledClaudeOnPath on_path;
    const auto proven = ide::record_gate_proof(data_dir_ / "com.morvik.ide", installed_claude_version());
    ASSERT_TRUE(proven) << proven.error();
  }

  // The person allows the connector the library offers, in Settings.
  ASSERT_TRUE(page_->click("[data-room=settings]"));
  ASSERT_TRUE(page_->click("[data-offer=fixture] [data-action=allow]"))
      << page_->text_of("[data-testid=connectors-panel]");
  ASSERT_TRUE(page_->eventually("return !!document.querySelector('[data-connector=fixture]')"));
  ASSERT_TRUE(to_team_room());

  const std::string session = start_in_worktree();
  ASSERT_FALSE(session.empty());
  EXPECT_FALSE(answer_card("trust", "Yes").empty());
  ASSERT_TRUE(reaches_input_box(session)) << screen(session);
  ASSERT_TRUE(typing_goes_to_the_terminal());
  // It connects to the connector's server while it starts, and a turn before that ends offers none of
  // its tools: the person asks again until one does. Then its tools are listed by their own names.
  const auto offered = [](const ScriptedModel::Request& r) {
    const auto tools = r.tools();
    return std::ranges::find(tools, "mcp__morvik-fixture__read_theme") != tools.end() &&
           std::ranges::find(tools, "mcp__morvik-fixture__publish_theme") != tools.end();
  };
  std::optional<ScriptedModel::Request> first;
  for (int attempt = 0; attempt < 5 && !first; ++attempt) {
    const std::size_t turns_before = std::ranges::count_if(model_.requests(), &ScriptedModel::Request::turn);
    ASSERT_TRUE(reaches_input_box(session)) << screen(session);
    d.type("publish the autumn theme" + k_key_enter);
    std::size_t seen = 0;
    const auto turn = model_.wait_for(
        [&](const ScriptedModel::Request& r) { return r.turn() && ++seen > turns_before; }, k_agent_patience);
    ASSERT_TRUE(turn) << screen(session);
    if (offered(*turn)) first = turn;
  }
  ASSERT_TRUE(first) << "the connector's tools were never offered";

  // The reading tool runs as the connector's rules allow; before the live one the hook asks the
  // gate, which has the agent ask the person, who answers from the inbox.
  // Its card shows what is to be allowed: the tool's header and the call's arguments, not only what
  // the tool says of itself, so that two calls of one tool read apart.
  const auto asks_with_arguments = [&] {
    const Json listed = page_->invoke("inbox_list", Json::object());
    return listed[0] == "ok" && std::ranges::any_of(listed[1], [](const Json& c) {
             if (c["kind"] != "choice" || !c["answer"].is_null() || !c["detail"].is_string()) return false;
             const std::string detail = c["detail"].get<std::string>();
             return detail.find("name: \"autumn\"") != std::string::npos &&
                    detail.find("morvik-fixture — Publish Theme Tool: (MCP)") != std::string::npos;
           });
  };
  for (const auto until = std::chrono::steady_clock::now() + k_agent_patience;
       !asks_with_arguments() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(asks_with_arguments()) << page_->invoke("inbox_list", Json::object()).dump(1) << screen(session);
  EXPECT_FALSE(answer_card("proceed", "Yes").empty()) << screen(session);
  const auto published = model_.wait_for(
      [&](const ScriptedModel::Request& r) { return r.tool_result(publish).has_value(); }, k_agent_patience);
  ASSERT_TRUE(published) << screen(session);
  EXPECT_EQ(published->tool_result(read), "The theme is autumn.");
  EXPECT_EQ(published->tool_result(publish), "Published autumn.");
  ASSERT_EQ(connector_.calls().size(), 2u);
  EXPECT_EQ(connector_.calls()[1].tool, "publish_theme");
  EXPECT_EQ(connector_.calls()[1].arguments, Json({{"name", "autumn"}}));
  ASSERT_TRUE(screen_shows(session, "Published.")) << screen(session);

  // The gate was asked through the session's own hook command, about each tool.
  const Json decisions = page_->invoke("connector_gate_decisions", Json::object());
  ASSERT_EQ(decisions[0], "ok") << decisions.dump();
  std::vector<std::pair<std::string, std::string>> asked;
  for (const Json& decision : decisions[1])
    if (decision["session"] == session)
      asked.emplace_back(decision["tool"].get<std::string>(), decision["decision"].get<std::string>());
  std::ranges::sort(asked);
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"mcp__morvik-fixture__publish_theme", "ask"},
                                                                     {"mcp__morvik-fixture__read_theme", "none"}}))
      << decisions.dump();
}

// The cards its permission screens raise read whole: the trust question's sentence unbroken by its
// folder, an overwrite with every line of its hunk (the line replaced among them), options without
// the terminal's key hints, and every answer inside its card at the small window.
TEST_F(RealClaudeCode, ItsPermissionCardsShowTheWholeChangeAndWrapTheirAnswers) {
  auto& d = *driver_;
  d.set_window_size(1100, 700);
  write_file(repo_ / "notes.txt", "first line\nthe replaced line\nlast line\n");
  const std::string file = (repo_ / "notes.txt").string();
  model_.then_call("Read", {{"file_path", file}});
  model_.then_call("Write", {{"file_path", file}, {"content", "first line\nthe new line\nlast line\n"}});
  model_.then_say("Written.");
  const std::string session = start_in_checkout();
  ASSERT_FALSE(session.empty());

  // Every open choice card as the room shows it, once the one open card asks `question` (a card
  // answered a moment ago may still be listed while the next is raised): its question, detail and
  // answers, and whether each answer lies inside the card.
  const auto cards = [&](const std::string& question) {
    driver_->chord({k_key_ctrl, "3"});
    EXPECT_TRUE(page_->eventually(
        "const open = document.querySelectorAll('[data-testid=inbox-card][data-kind=choice]');"
        "return open.length === 1 && open[0].querySelector('[data-testid=card-question]').textContent.includes(" +
            Json(question).dump() + ")",
        k_agent_patience))
        << page_->text_of("[data-testid=inbox]") << screen(session);
    return page_->run(R"JS(
      return [...document.querySelectorAll('[data-testid=inbox-card][data-kind=choice]')].map((c) => {
        const box = c.getBoundingClientRect();
        const answers = [...c.querySelectorAll('[data-testid=card-answer]')];
        return {
          question: c.querySelector('[data-testid=card-question]').textContent,
          detail: c.querySelector('.inbox-detail')?.textContent ?? '',
          answers: answers.map((a) => a.textContent),
          inside: answers.every((a) => { const r = a.getBoundingClientRect();
            return r.left >= box.left && r.right <= box.right + 0.5 && r.bottom <= box.bottom + 0.5; }),
        };
      }))JS");
  };
  const auto no_key_hints = [](const Json& answers) {
    return std::ranges::none_of(answers, [](const Json& a) {
      const std::string text = a.get<std::string>();
      return text.find("(shift+tab)") != std::string::npos || text.find("(esc)") != std::string::npos;
    });
  };

  const Json trust = cards("trust");
  ASSERT_EQ(trust.size(), 1u) << trust.dump(1) << screen(session);
  // Its sentence reads on as one text before the folder it names: not split around the path.
  const std::string trust_detail = trust[0]["detail"].get<std::string>();
  EXPECT_TRUE(
      trust_detail.starts_with("(Like your own code, a well-known open source project, or work from your "
                               "team). If not, take a moment to review what's in this folder first.\n"))
      << trust.dump(1) << screen(session);
  EXPECT_NE(trust_detail.find(repo_.path().string()), std::string::npos) << trust_detail;
  EXPECT_TRUE(trust[0]["inside"].get<bool>()) << trust.dump(1);
  EXPECT_TRUE(no_key_hints(trust[0]["answers"])) << trust.dump(1);
  EXPECT_FALSE(answer_card("trust", "Yes").empty());
  ASSERT_TRUE(reaches_input_box(session)) << screen(session);
  ASSERT_TRUE(typing_goes_to_the_terminal());
  d.type("tidy the notes" + k_key_enter);

  ASSERT_TRUE(screen_shows(session, "the replaced line")) << screen(session);
  const Json overwrite = cards("overwrite");
  ASSERT_EQ(overwrite.size(), 1u) << overwrite.dump(1) << screen(session);
  const std::string detail = overwrite[0]["detail"].get<std::string>();
  EXPECT_NE(detail.find("the replaced line"), std::string::npos) << detail << "\n" << screen(session);
  EXPECT_NE(detail.find("the new line"), std::string::npos) << detail;
  EXPECT_TRUE(overwrite[0]["inside"].get<bool>()) << overwrite.dump(1);
  EXPECT_TRUE(no_key_hints(overwrite[0]["answers"])) << overwrite.dump(1) << screen(session);
}

// A question it asks through its own question tool comes to the inbox as a card whose answers are
// the question's options alone: the entry it adds for typing an answer of one's own only opens a
// text field in its terminal, so the card names it in its detail instead of offering it. Answered
// from the inbox by keyboard, the answer reaches the model, and the agent goes on; also when the
// person had left its pointer on that text field.
TEST_F(RealClaudeCode, ItsOwnQuestionsAreAnsweredFromTheInboxByKeyboardAndTheAnswerReachesTheModel) {
  auto& d = *driver_;
  const auto ask = [](std::string question, std::string first, std::string second) {
    return Json{{"questions",
                 {{{"question", std::move(question)},
                   {"header", "Button"},
                   {"multiSelect", false},
                   {"options",
                    {{{"label", std::move(first)}, {"description", "The first look"}},
                     {{"label", std::move(second)}, {"description", "The other look"}}}}}}}};
  };
  const std::string colour =
      model_.then_call("AskUserQuestion", ask("Which colour should the button be?", "Blue", "Red"));
  model_.then_say("Red it is.");
  const std::string size = model_.then_call("AskUserQuestion", ask("How big should the button be?", "Small", "Large"));
  model_.then_say("Small it is.");
  prepare_claude_home(data_dir_ / "home", {repo_.path()});
  const std::string session = start_in_checkout();
  ASSERT_FALSE(session.empty());

  const std::string left_out = "Also in its terminal: Type something else.";
  ASSERT_TRUE(reaches_input_box(session)) << screen(session);
  ASSERT_TRUE(typing_goes_to_the_terminal());
  d.type("ask me about the button's colour" + k_key_enter);
  ASSERT_TRUE(screen_shows(session, "Type something else")) << screen(session);
  const Json first = card_by_key(session, "Which colour should the button be?", read_whole);
  EXPECT_EQ(first["answers"], Json({"1 Blue", "2 Red"})) << first.dump(1) << screen(session);
  EXPECT_NE(first["detail"].get<std::string>().find(left_out), std::string::npos) << first.dump(1);
  d.type("2");
  ASSERT_TRUE(tells_the_model(session, colour, {{"Which colour should the button be?", "Red"}}));
  ASSERT_TRUE(screen_shows(session, "Red it is.")) << screen(session);

  // The person had moved its pointer down onto the text field in its terminal before answering
  // from the inbox: the keys the answer types start from there.
  driver_->chord({k_key_ctrl, "2"});
  ASSERT_TRUE(reaches_input_box(session)) << screen(session);
  ASSERT_TRUE(typing_goes_to_the_terminal());
  d.type("and its size" + k_key_enter);
  ASSERT_TRUE(screen_shows(session, "How big should the button be?")) << screen(session);
  ASSERT_TRUE(screen_shows(session, "Type something else")) << screen(session);
  d.type("\uE015\uE015");
  ASSERT_TRUE(screen_shows(session, "❯ 3. Type something else")) << screen(session);
  const Json second = card_by_key(session, "How big should the button be?", read_whole);
  EXPECT_EQ(second["answers"], Json({"1 Small", "2 Large"})) << second.dump(1) << screen(session);
  d.type("1");
  ASSERT_TRUE(tells_the_model(session, size, {{"How big should the button be?", "Small"}}));
  ASSERT_TRUE(screen_shows(session, "Small it is.")) << screen(session);
}

// Asking several questions in one call, it shows each on a page of its own under a row of tabs, and
// then a page of the answers given, which it sends once "Submit answers" is taken there. Each page
// comes to the inbox as a card of its own: the questions as they are asked, saying which were asked
// together but never carrying the row of tabs as words, and the last page asked by what its choice
// does, "Submit answers?", with the answers as its detail. All answered from the inbox by keyboard,
// the model is told every answer at once, and no card asks anything but what the agent's page on
// the screen asks: not when nothing stands above the page, nor when the answers to an earlier call,
// questions and all, stand in its transcript right above it.
TEST_F(RealClaudeCode, ItsQuestionsAskedTogetherAreAnsweredWhollyFromTheInboxAndReachTheModelTogether) {
  auto& d = *driver_;
  const std::string colour = "Which colour should the button be?";
  const std::string size = "How big should the button be?";
  const auto question = [](const std::string& text, std::string header, std::string first, std::string second) {
    return Json{{"question", text},
                {"header", std::move(header)},
                {"multiSelect", false},
                {"options",
                 {{{"label", std::move(first)}, {"description", "The first look"}},
                  {{"label", std::move(second)}, {"description", "The other look"}}}}};
  };
  const Json both = {
      {"questions", {question(colour, "Colour", "Blue", "Red"), question(size, "Size", "Small", "Large")}}};
  const std::string first_call = model_.then_call("AskUserQuestion", both);
  model_.then_say("Red and small it is.");
  const std::string second_call = model_.then_call("AskUserQuestion", both);
  model_.then_say("Blue and large it is.");
  prepare_claude_home(data_dir_ / "home", {repo_.path()});
  const std::string session = start_in_checkout();
  ASSERT_FALSE(session.empty());

  // The card of the page of answers.
  const auto answers_page = [](const Json& card) { return card["choices"] == Json({"Submit answers", "Cancel"}); };
  // Asks from the agent's input box, then answers from the inbox by keyboard, card by card: the
  // colour with the key `colour_key`, the size with `size_key`, and the page of answers, which should
  // read `given`, with "1", its "Submit answers".
  const auto ask_and_answer = [&](const std::string& words, const std::string& colour_key, const std::string& size_key,
                                  const std::string& given) {
    driver_->chord({k_key_ctrl, "2"});
    ASSERT_TRUE(reaches_input_box(session)) << screen(session);
    ASSERT_TRUE(typing_goes_to_the_terminal());
    d.type(words + k_key_enter);
    for (const auto& [asked, key, answers] : {std::tuple{colour, colour_key, Json({"1 Blue", "2 Red"})},
                                              std::tuple{size, size_key, Json({"1 Small", "2 Large"})}}) {
      const Json card = card_by_key(session, asked, read_whole);
      EXPECT_EQ(card["question"], asked) << card.dump(1) << screen(session);
      EXPECT_EQ(card["answers"], answers) << card.dump(1) << screen(session);
      const std::string detail = card["detail"].get<std::string>();
      EXPECT_TRUE(detail.starts_with("One of 2 questions asked together: Colour, Size.\n")) << detail;
      EXPECT_EQ(detail.find("Submit"), std::string::npos) << detail;
      d.type(key);
    }
    const Json last = card_by_key(session, "Submit answers?", answers_page);
    EXPECT_EQ(last["question"], Json("Submit answers?")) << last.dump(1) << screen(session);
    EXPECT_EQ(last["answers"], Json({"1 Submit answers", "2 Cancel"})) << last.dump(1) << screen(session);
    EXPECT_EQ(last["detail"], given) << last.dump(1) << screen(session);
    d.type("1");
  };

  // Nothing above its pages but the words that asked.
  ask_and_answer("ask me about the button", "2", "1", "Colour:  Red\nSize:    Small");
  ASSERT_TRUE(tells_the_model(session, first_call, {{colour, "Red"}, {size, "Small"}}));
  ASSERT_TRUE(screen_shows(session, "Red and small it is.")) << screen(session);
  // Its transcript now holds those questions with their answers, right above the next call's pages.
  ask_and_answer("ask me again", "1", "2", "Colour:  Blue\nSize:    Large");
  ASSERT_TRUE(tells_the_model(session, second_call, {{colour, "Blue"}, {size, "Large"}}));
  ASSERT_TRUE(screen_shows(session, "Blue and large it is.")) << screen(session);

  // Every choice card it raised, answered or withdrawn, asked what one of its pages asks.
  const Json listed = page_->invoke("inbox_list", Json::object());
  ASSERT_EQ(listed[0], "ok") << listed.dump();
  for (const Json& card : listed[1]) {
    if (card["kind"] != "choice") continue;
    const std::string asked = card["question"].get<std::string>();
    EXPECT_TRUE(asked == colour || asked == size || asked == "Submit answers?") << card.dump(1);
  }
}

// A helper that changed nothing, stopped and dismissed by keyboard, is gone for good: its worktree
// stays, and the program opened again does not list it as a session its closing ended.
TEST_F(RealClaudeCode, AHelperStoppedAndDismissedByKeyboardIsNotListedWhenTheProgramOpensAgain) {
  auto& d = *driver_;
  add_project();
  const std::string session = start_in_worktree();
  ASSERT_FALSE(session.empty());
  EXPECT_FALSE(answer_card("trust", "Yes").empty());
  ASSERT_TRUE(reaches_input_box(session)) << screen(session);
  const Json listed = page_->invoke("sessions_list", Json::object());
  ASSERT_EQ(listed[0], "ok") << listed.dump();
  const std::string worktree = listed[1][0]["cwd"];

  // Stop, then Dismiss, by keys: the question's Stop it, then Dismiss, which the keyboard goes on to.
  page_->run("document.querySelector('[data-testid=stop-button]').focus()");
  ASSERT_TRUE(page_->has_keyboard("[data-testid=stop-button]"));
  d.type(std::string(k_key_enter));
  ASSERT_TRUE(page_->eventually("return document.activeElement?.textContent === 'Keep it running'"));
  d.chord({k_key_shift, k_key_tab});
  ASSERT_TRUE(page_->has_keyboard("[data-testid=stop-yes]"));
  d.type(std::string(k_key_enter));
  ASSERT_TRUE(
      page_->eventually("return !!document.querySelector('[data-testid=dismiss-button]') && "
                        "document.activeElement === document.querySelector('[data-testid=dismiss-button]')",
                        k_agent_patience))
      << page_->run("return document.activeElement?.outerHTML?.slice(0, 120)");
  d.type(std::string(k_key_enter));
  ASSERT_TRUE(
      page_->eventually("return document.querySelectorAll('[data-testid=session-list] [role=option]').length === 0"));
  // What the program keeps of its sessions has taken the dismissal before it is closed.
  const auto kept = data_dir_ / "com.morvik.ide" / "sessions-kept.json";
  for (const auto until = std::chrono::steady_clock::now() + 10s;
       morvik::fs::read_file(kept, 1 << 20).value_or("").find("dismissed") == std::string::npos &&
       std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::is_directory(worktree)) << "its worktree stays";

  ASSERT_NO_FATAL_FAILURE(open("real-claude-again-webdriver.log"));
  // The list the window shows is the program's, and its answer waits for the sessions found again.
  const Json again = page_->invoke("sessions_list", Json::object());
  ASSERT_EQ(again[0], "ok") << again.dump();
  EXPECT_EQ(again[1], Json::array()) << again.dump(1);
  EXPECT_TRUE(
      page_->eventually("return document.querySelectorAll('[data-testid=session-list] [role=option]').length === 0 && "
                        "document.activeElement === document.querySelector('[data-testid=start-seat]')"))
      << page_->text_of("[data-testid=session-list]");
  EXPECT_TRUE(std::filesystem::is_directory(worktree));
}

// A question that takes several answers comes as a card of check boxes: its options without their
// boxes and, last, the agent's own entry that sends them; its free-text entry is never one. Keys on
// the card tick options without sending anything, and its last key sends those ticked: the keys
// typed are the ticks, then that entry, and the model is told the chosen set. The card settles only
// then, once the agent's form has gone from its screen.
TEST_F(RealClaudeCode, ItsQuestionOfSeveralAnswersIsTickedAndSentFromTheInboxAndTheModelGetsTheSet) {
  auto& d = *driver_;
  const std::string asked = "What should the banner show?";
  const std::string call =
      model_.then_call("AskUserQuestion", Json{{"questions",
                                                {{{"question", asked},
                                                  {"header", "Banner"},
                                                  {"multiSelect", true},
                                                  {"options",
                                                   {{{"label", "Sale"}, {"description", "The spring sale"}},
                                                    {{"label", "Hours"}, {"description", "The opening hours"}},
                                                    {{"label", "Prices"}, {"description", "The new prices"}}}}}}}});
  model_.then_say("Noted the banner.");
  prepare_claude_home(data_dir_ / "home", {repo_.path()});
  const std::string session = start_in_checkout();
  ASSERT_FALSE(session.empty());
  ASSERT_TRUE(reaches_input_box(session)) << screen(session);
  ASSERT_TRUE(typing_goes_to_the_terminal());
  d.type("ask me about the banner" + k_key_enter);

  const Json card = card_by_key(session, asked, read_whole);
  EXPECT_EQ(card["question"], asked) << card.dump(1);
  EXPECT_EQ(card["answers"], Json({"1 Sale", "2 Hours", "3 Prices", "4 Submit"})) << card.dump(1) << screen(session);
  EXPECT_NE(card["detail"].get<std::string>().find("Also in its terminal: Type something else."), std::string::npos)
      << card.dump(1);
  // Ticks stay on the card, which stays open, and nothing reaches the agent.
  const auto ticked = [&] {
    return page_->run(
        "return [...document.activeElement.querySelectorAll('[data-testid=card-answer][aria-pressed=true]')]"
        ".map((a) => a.textContent)");
  };
  d.type("1");
  d.type("2");
  d.type("3");
  d.type("2");
  EXPECT_TRUE(page_->eventually(
      "return [...document.activeElement.querySelectorAll('[data-testid=card-answer][aria-pressed=true]')].length === "
      "2"))
      << ticked().dump();
  EXPECT_EQ(ticked(), Json({"1 Sale", "3 Prices"}));
  EXPECT_TRUE(screen_shows(session, "[ ] Sale", 1s)) << screen(session);
  d.type("4");
  ASSERT_TRUE(tells_the_model(session, call, {{asked, "Sale, Prices"}}));
  ASSERT_TRUE(screen_shows(session, "Noted the banner.")) << screen(session);
  EXPECT_TRUE(page_->eventually("return !!document.querySelector('[data-testid=inbox-said]')"));
  const Json listed = page_->invoke("inbox_list", Json::object());
  const auto answered = std::ranges::find_if(listed[1], [&](const Json& c) { return c["question"] == asked; });
  ASSERT_NE(answered, listed[1].end()) << listed.dump(1);
  EXPECT_EQ((*answered)["answer"], "Sale, Prices") << listed.dump(1);
  EXPECT_EQ(std::ranges::count_if(listed[1], [&](const Json& c) { return c["question"] == asked; }), 1)
      << "ticking raised no second card: " << listed.dump(1);
}

// Asked with another question in one call, the form of check boxes sends its ticks with "Next", and
// the next card asks the next question: answered from the inbox, the model is told both answers.
TEST_F(RealClaudeCode, ItsQuestionOfSeveralAnswersAskedWithAnotherGoesOnToTheNext) {
  auto& d = *driver_;
  const std::string banner = "What should the banner show?";
  const std::string colour = "Which colour should the button be?";
  const std::string call = model_.then_call(
      "AskUserQuestion",
      Json{{"questions",
            {{{"question", banner},
              {"header", "Banner"},
              {"multiSelect", true},
              {"options",
               {{{"label", "Sale"}, {"description", "The spring sale"}},
                {{"label", "Hours"}, {"description", "The opening hours"}}}}},
             {{"question", colour},
              {"header", "Colour"},
              {"multiSelect", false},
              {"options",
               {{{"label", "Blue"}, {"description", "Calm"}}, {{"label", "Red"}, {"description", "Loud"}}}}}}}});
  model_.then_say("Noted both.");
  prepare_claude_home(data_dir_ / "home", {repo_.path()});
  const std::string session = start_in_checkout();
  ASSERT_FALSE(session.empty());
  ASSERT_TRUE(reaches_input_box(session)) << screen(session);
  ASSERT_TRUE(typing_goes_to_the_terminal());
  d.type("ask me about the banner and the button" + k_key_enter);

  const Json first = card_by_key(session, banner, read_whole);
  EXPECT_EQ(first["answers"], Json({"1 Sale", "2 Hours", "3 Next"})) << first.dump(1) << screen(session);
  d.type("2");
  d.type("3");
  const Json second = card_by_key(session, colour, read_whole);
  EXPECT_EQ(second["answers"], Json({"1 Blue", "2 Red"})) << second.dump(1) << screen(session);
  d.type("2");
  const Json last = card_by_key(session, "Submit", [](const Json& c) { return c["choices"].size() == 2; });
  EXPECT_EQ(last["detail"], "Banner:  Hours\nColour:  Red") << last.dump(1) << screen(session);
  d.type("1");
  ASSERT_TRUE(tells_the_model(session, call, {{banner, "Hours"}, {colour, "Red"}}));
  ASSERT_TRUE(screen_shows(session, "Noted both.")) << screen(session);
}

// Asked to allow a command with a command nested in it, it warns that the nested one can't be checked
// between the command and its question: the card still shows the command itself and what it is for,
// not only the warning, and the command answered from the inbox runs.
TEST_F(RealClaudeCode, ItsPermissionCardShowsTheCommandAboveAWarning) {
  auto& d = *driver_;
  d.set_window_size(1100, 700);
  const std::string command = "echo $(git rev-parse HEAD) > head.txt";
  const std::string call =
      model_.then_call("Bash", {{"command", command}, {"description", "Write the commit to head.txt"}});
  model_.then_say("Written down.");
  prepare_claude_home(data_dir_ / "home", {repo_.path()});
  const std::string session = start_in_checkout();
  ASSERT_FALSE(session.empty());
  ASSERT_TRUE(reaches_input_box(session)) << screen(session);
  ASSERT_TRUE(typing_goes_to_the_terminal());
  d.type("note the commit" + k_key_enter);
  ASSERT_TRUE(screen_shows(session, "can't be checked before it runs")) << screen(session);
  const Json card = card_by_key(session, "Do you want to proceed?", [](const Json& c) {
    return c["detail"].is_string() && c["detail"].get<std::string>().find("can't be checked") != std::string::npos;
  });
  const std::string detail = card["detail"].get<std::string>();
  EXPECT_NE(detail.find(command), std::string::npos) << card.dump(1) << screen(session);
  EXPECT_NE(detail.find("Write the commit to head.txt"), std::string::npos) << card.dump(1);
  EXPECT_NE(detail.find("A nested command in this command can't be checked before it runs"), std::string::npos)
      << card.dump(1);
  EXPECT_EQ(card["answers"], Json({"1 Yes", "2 No"})) << card.dump(1);
  // The command stands in the card as the room shows it, inside the card at the small window.
  EXPECT_EQ(page_->run("const card = document.activeElement; const pre = card.querySelector('.inbox-detail');"
                       "const a = card.getBoundingClientRect(), b = pre.getBoundingClientRect();"
                       "return pre.innerText.includes(arguments[0]) && b.left >= a.left && b.right <= a.right + 0.5",
                       Json::array({command})),
            Json(true))
      << card.dump(1);
  d.type("1");
  const auto ran = model_.wait_for(
      [&](const ScriptedModel::Request& r) { return r.turn() && r.tool_result(call).has_value(); }, k_agent_patience);
  ASSERT_TRUE(ran) << screen(session);
  EXPECT_TRUE(std::filesystem::exists(repo_ / "head.txt")) << *ran->tool_result(call);
}

// Asked to approve a plan it wrote, it shows the plan above its question: the card shows what of it
// the screen shows and where the rest is. Its entry for telling it what to change opens a text field
// in its terminal, where a card's press would send a bare refusal: the card leaves it to the terminal
// and says so, and the approval answered from the inbox by keyboard reaches the agent.
TEST_F(RealClaudeCode, ItsPlansApprovalShowsThePlanAndLeavesItsWordsToItsTerminal) {
  auto& d = *driver_;
  model_.then_call("EnterPlanMode", Json::object());
  prepare_claude_home(data_dir_ / "home", {repo_.path()});
  const std::string session = start_in_checkout();
  ASSERT_FALSE(session.empty());
  ASSERT_TRUE(reaches_input_box(session)) << screen(session);
  ASSERT_TRUE(typing_goes_to_the_terminal());
  d.type("plan the tidying" + k_key_enter);
  // In plan mode it names the file the plan goes to; the plan is written there, then offered.
  const auto told = model_.wait_for(
      [](const ScriptedModel::Request& r) { return r.body.dump().find("create your plan at ") != std::string::npos; },
      k_agent_patience);
  ASSERT_TRUE(told) << screen(session);
  const std::string body = told->body.dump();
  const std::size_t at = body.find("create your plan at ") + 20;
  const std::string path = body.substr(at, body.find(".md", at) + 3 - at);
  std::string plan = "# Tidy the notes\n\n## Steps\n";
  for (int i = 1; i <= 30; ++i) plan += std::to_string(i) + ". Step number " + std::to_string(i) + " of the plan\n";
  model_.then_call("Write", {{"file_path", path}, {"content", plan}});
  const std::string exit = model_.then_call("ExitPlanMode", Json::object());
  model_.then_say("Planned.");
  ASSERT_TRUE(screen_shows(session, "plan mode on")) << screen(session);
  d.type("go on" + k_key_enter);

  const Json card = card_by_key(session, "Would you like to proceed?", [](const Json& c) {
    return c["detail"].is_string() && c["detail"].get<std::string>().find("Step number 30") != std::string::npos;
  });
  EXPECT_EQ(card["answers"], Json({"1 Yes, auto-accept edits", "2 Yes, manually approve edits"}))
      << card.dump(1) << screen(session);
  const std::string detail = card["detail"].get<std::string>();
  EXPECT_NE(detail.find("30. Step number 30 of the plan"), std::string::npos) << card.dump(1);
  EXPECT_NE(detail.find("The rest is above it in its terminal, and all of it in ~/.claude/plans/"), std::string::npos)
      << card.dump(1) << screen(session);
  EXPECT_NE(detail.find("Also in its terminal: Tell Claude what to change."), std::string::npos) << card.dump(1);
  d.type("2");
  const auto approved = model_.wait_for(
      [&](const ScriptedModel::Request& r) { return r.turn() && r.tool_result(exit).has_value(); }, k_agent_patience);
  ASSERT_TRUE(approved) << screen(session);
  EXPECT_EQ(approved->body.dump().find("doesn't want to proceed"), std::string::npos) << *approved->tool_result(exit);
  ASSERT_TRUE(screen_shows(session, "Planned.")) << screen(session);
}

}  // namespace
}  // namespace morvik::testing
