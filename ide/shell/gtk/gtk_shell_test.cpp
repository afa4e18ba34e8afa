// The window shell's invoke bridge in a real WebKitGTK window, under a private X server.

#include "ide/shell/gtk/gtk_shell.hpp"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "testsupport/desktop.hpp"

namespace morvik::ide::shell {
namespace {

using namespace std::chrono_literals;

// Calls three commands as soon as its script runs, tells the program it has sent them by asking
// for /sent, and reports every answer (or error) in the order the answers came.
constexpr std::string_view k_calling_page = R"(<!doctype html><title>calls</title><script>
const answers = [];
const calls = ['first', 'second', 'third'].map((name) => window.__MORVIK__.invoke(name, {})
  .then((value) => answers.push(value), (error) => answers.push('error: ' + error)));
fetch('/sent').then(() => Promise.all(calls)).then(() => window.__MORVIK__.invoke('report', { answers }));
</script>)";

// How the page's calls are let through once it has sent them.
enum class LetThrough { setting_the_handler, opening_held_calls };

// Loads the calling page, lets its calls through as `how` says once it has sent them, and checks
// none was handled before that and all were handled and answered in the order they were made.
void expect_calls_answered_in_order(LetThrough how) {
  morvik::testing::Xvfb xvfb;
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  auto created = GtkShell::create({});
  ASSERT_TRUE(created) << created.error();
  GtkShell& shell = **created;

  std::vector<std::string> handled;
  std::optional<std::size_t> handled_when_sent;
  nlohmann::json report;
  const InvokeHandler handler = [&](InvokeRequest request) {
    handled.push_back(request.name);
    if (request.name == "report") {
      report = nlohmann::json::parse(request.args_json);
      request.responder.resolve_json("null");
      shell.exit(0);
      return;
    }
    request.responder.resolve_json(nlohmann::json(request.name + " " + std::to_string(handled.size())).dump());
  };
  if (how == LetThrough::opening_held_calls) {
    shell.set_invoke_handler(handler);
    shell.hold_calls();
  }
  ASSERT_TRUE(shell.register_scheme("morvik", [&](const SchemeRequest& request, auto respond) {
    if (request.path == "/sent") {
      handled_when_sent = handled.size();
      shell.post([&] {
        if (how == LetThrough::opening_held_calls)
          shell.open_calls();
        else
          shell.set_invoke_handler(handler);
      });
      respond({200, {{"Content-Type", "text/plain"}}, "sent"});
      return;
    }
    respond({200, {{"Content-Type", "text/html; charset=utf-8"}}, std::string(k_calling_page)});
  }));
  // A page that never reports ends the loop all the same.
  std::promise<void> done;
  std::thread watchdog([&shell, ended = done.get_future()] {
    if (ended.wait_for(30s) == std::future_status::timeout) shell.post([&shell] { shell.exit(2); });
  });
  const auto ran = shell.run([&]() -> std::expected<void, std::string> {
    return shell.create_window({.label = "main", .title = "calls", .page = "/index.html"});
  });
  done.set_value();
  watchdog.join();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(*ran, 0);
  EXPECT_EQ(handled_when_sent, 0U);
  EXPECT_EQ(handled, (std::vector<std::string>{"first", "second", "third", "report"}));
  EXPECT_EQ(report["answers"], nlohmann::json::array({"first 1", "second 2", "third 3"}));
}

TEST(ShellCallsInTheWindow, CallsMadeBeforeTheHandlerIsSetWaitAndAreAnsweredInOrder) {
  if (const std::string why = morvik::testing::window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  expect_calls_answered_in_order(LetThrough::setting_the_handler);
}

// Start-up holds the calls while the loop already serves the page its files.
TEST(ShellCallsInTheWindow, CallsMadeWhileHeldWaitThoughAHandlerIsSetAndAreAnsweredInOrder) {
  if (const std::string why = morvik::testing::window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  expect_calls_answered_in_order(LetThrough::opening_held_calls);
}

TEST(WebPainting, PagesArePaintedOnTheProcessorWhereTheirGlWouldBeEmulatedThere) {
  struct Case {
    bool render_node;
    std::string_view always_software;
    bool on_processor;
  };
  for (const Case& c : {Case{true, "", false}, Case{false, "", true}, Case{true, "1", true}, Case{true, "true", true},
                        Case{true, "0", false}, Case{true, "false", false}, Case{false, "0", true}})
    EXPECT_EQ(paint_on_processor(c.render_node, c.always_software), c.on_processor)
        << "render node " << c.render_node << ", LIBGL_ALWAYS_SOFTWARE=" << c.always_software;
}

}  // namespace
}  // namespace morvik::ide::shell
