// Each screen an agent draws, drawn by the scripted agent in a real terminal: the readers'
// answers on our screen model match the table, and match their answers on the same screen as
// tmux, an independent terminal, drew it (testdata/screens/*.tmux, made by record-with-tmux.sh).

#include <gtest/gtest.h>

#include <thread>

#include "ide/screens/provider_limit.hpp"
#include "ide/terminal/agent_screen.hpp"
#include "ide/terminal/busy_markers.hpp"
#include "ide/terminal/input_box.hpp"
#include "ide/terminal/screen_prompt.hpp"
#include "ide/terminal/terminal_test_support.hpp"
#include "testsupport/fake_agent.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

struct Readings {
  std::optional<std::string> question;
  std::vector<std::string> options;
  std::size_t selected = 0;
  std::optional<std::string> sign_in;
  std::optional<std::string> box;
  std::optional<std::string> composer;
  bool busy = false;
  std::optional<std::string> limit;  // the usage limit by the agent's own words: its reset time, or ""

  bool operator==(const Readings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Readings& r) {
  out << "question " << r.question.value_or("(none)") << ", options";
  for (const auto& o : r.options) out << " [" << o << "]";
  return out << ", selected " << r.selected << ", sign-in " << r.sign_in.value_or("(none)") << ", box "
             << r.box.value_or("(none)") << ", composer " << r.composer.value_or("(none)") << ", busy " << r.busy
             << ", limit " << r.limit.value_or("(none)");
}

// The agent whose screen it is, by the screen's name.
AgentKind agent_of(std::string_view screen) {
  if (screen.starts_with("codex")) return AgentKind::codex;
  if (screen.starts_with("gemini")) return AgentKind::gemini;
  return AgentKind::claude;
}

Readings read_all(std::string_view text, AgentKind agent) {
  Readings r;
  if (const auto p = read_screen_prompt(text)) {
    r.question = p->question;
    r.options = p->options;
    r.selected = p->selected;
  }
  r.sign_in = sign_in_prompt_agent(text);
  if (const auto b = find_drawn_box(text)) r.box = b->text;
  r.composer = codex_composer_text(text);
  r.busy = shows_busy_marker(text);
  if (const auto mark = read_limit_mark(agent, text)) r.limit = mark->resets_at.value_or("");
  return r;
}

// The tmux picture without the blank rows below the last line of text.
std::string tmux_picture(const std::filesystem::path& file) {
  std::string text = morvik::testing::read_file(file);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TEST(ScreenReadings, EveryScreenReadsAlikeInOurTerminalAndInTmux) {
  const auto folder = morvik::testing::source_dir() / "ide" / "terminal" / "testdata" / "screens";
  const std::string proceed = "Do you want to proceed?";
  struct Case {
    std::string_view screen;
    Readings expected;
  };
  const std::vector<Case> cases{
      {"claude_box", {.box = "hello there"}},
      {"claude_permission",
       {.question = proceed,
        .options = {"Yes", "Yes, and don't ask again for rm commands in this folder",
                    "No, and tell the agent what to do differently"},
        .busy = true}},  // its legend says "Esc to cancel"
      {"pointer_moved", {.question = "Which model should answer?", .options = {"Small", "Large"}, .selected = 1}},
      {"question_form",
       {.question = "Which auth method should we use?", .options = {"OAuth", "API key"}, .busy = true}},
      {"wrapped_question",
       {.question = "● The tests need a database that is not running on this machine right now. Shall I start one "
                    "in a container?",
        .options = {"Yes", "No"}}},
      // No question on a sign-in menu: it has no "?" and no key legend under it.
      {"claude_sign_in", {.sign_in = "Claude Code"}},
      {"codex_sign_in", {.sign_in = "Codex"}},
      {"gemini_sign_in", {.sign_in = "Gemini CLI"}},  // its ● marks no pointer
      {"codex_composer", {.composer = "fix the failing import"}},
      {"claude_busy", {.box = "", .busy = true}},
      {"claude_limit", {.box = "", .limit = "9am (Europe/ Berlin)"}},
      {"codex_limit", {.composer = "", .limit = "4:10 PM"}},
      {"gemini_limit", {.limit = "1:00 PM in 2.5 hours"}},
  };
  test::Rig rig;
  morvik::testing::FakeAgents agents;
  for (const Case& c : cases) {
    const std::string id(c.screen);
    const auto file = folder / (id + ".screen");
    morvik::testing::write_file(rig.dir / (id + ".scenario"), "draw " + file.string() + "\nsleep 30\n");
    ASSERT_TRUE(rig.launch(id,
                           "FAKE_AGENT_SCENARIO='" + (rig.dir / (id + ".scenario")).string() + "' exec '" +
                               (agents.bin() / "claude").string() + "'",
                           TerminalChannel{}));
    const auto screen = find_terminal(*rig.terminals, id);
    ASSERT_TRUE(screen);
    // The drawing is done once the screen holds the picture's last line.
    const std::string picture = tmux_picture(folder / (id + ".tmux"));
    const std::string last_line = picture.substr(picture.rfind('\n') + 1);
    std::string text;
    for (int i = 0; i < 250; ++i) {
      text = terminal_screen_text(**screen, 200);
      if (text.ends_with(last_line)) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(read_all(text, agent_of(c.screen)), c.expected) << c.screen << ", our screen:\n" << text;
    EXPECT_EQ(read_all(picture, agent_of(c.screen)), c.expected) << c.screen << ", tmux:\n" << picture;
    (void)stop_session_terminal(*rig.terminals, id);
  }
}

}  // namespace
}  // namespace morvik::ide
