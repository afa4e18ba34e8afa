/*
 * Exercises the plug-in commands through `MemoryShell`, from a page's invoke to its answer, with
 * the test's own thread running the posted work. The fixture creates two windows before wiring the
 * app to the shell. Queued dialog answers, recorded deliveries and a small script named xdg-open,
 * put first on the PATH, let the tests check effects without a desktop.
 */
#include "ide/shell/plugins.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "ide/app/startup.hpp"
#include "ide/shell/memory_shell.hpp"
#include "ide/state/events.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide::shell {
namespace {

class PluginsTest : public ::testing::Test {
 protected:
  PluginsTest() : context_(context::generated_context(context::embedded_assets())) {
    (void)shell_.create_window(main_window_options(true));
    // A second window lets the tests tell the calling window from "main".
    WindowOptions viewer;
    viewer.label = "viewer-2";
    (void)shell_.create_window(viewer);
    app_ = wire_app(shell_, context_, {.make_runtime = false});
  }
  MemoryShell::Answer call(std::string_view window, std::string_view name, std::string_view args = "{}") {
    auto answer = shell_.invoke(window, name, args);
    EXPECT_TRUE(shell_.wait_for_answer(answer)) << name;
    // `EXPECT_TRUE` does not stop the test, so after a time-out the slot is still empty and a
    // failed answer takes its place.
    return answer->value_or(MemoryShell::Answer{false, "no answer"});
  }
  // Members are destroyed in reverse order, so `app_` goes first, while the shell and context it
  // was wired with still exist.
  MemoryShell shell_;
  context::AppContext context_;
  App app_;
};

TEST_F(PluginsTest, WindowButtonsActOnTheCallingWindow) {
  EXPECT_EQ(call("main", "plugin:window|is_maximized").text, "false");
  EXPECT_TRUE(call("main", "plugin:window|toggle_maximize").ok);
  EXPECT_EQ(call("main", "plugin:window|is_maximized").text, "true");
  // Still false, since the toggle came from "main" and changed that window alone.
  EXPECT_EQ(call("viewer-2", "plugin:window|is_maximized").text, "false");
  EXPECT_TRUE(call("viewer-2", "plugin:window|close").ok);
  EXPECT_EQ(shell_.window_labels(), std::vector<std::string>{"main"});
}

TEST_F(PluginsTest, DialogsAnswerWithThePersonsChoice) {
  // One answer is queued for two dialogs: the first gets true, the second finds the queue empty
  // and counts as cancelled.
  shell_.queue_dialog_answer(true);
  EXPECT_EQ(
      call("main", "plugin:dialog|message", R"({"title":"Remove?","message":"It goes.","cancelLabel":"Keep"})").text,
      "true");
  EXPECT_EQ(call("main", "plugin:dialog|message", R"({"message":"x"})").text, "false");
  // Two paths are queued although the call does not ask for several, to show that only the first
  // comes back.
  shell_.queue_open_answer(std::vector<std::string>{"/home/a", "/home/b"});
  EXPECT_EQ(call("main", "plugin:dialog|open", R"({"directory":true})").text, "\"/home/a\"");
  shell_.queue_open_answer(std::vector<std::string>{"/home/a", "/home/b"});
  EXPECT_EQ(call("main", "plugin:dialog|open", R"({"multiple":true})").text, R"(["/home/a","/home/b"])");
  EXPECT_EQ(call("main", "plugin:dialog|open").text, "null");
  EXPECT_EQ(shell_.dialog_log().front(), "main: Remove?: It goes.");
}

TEST_F(PluginsTest, PageEventsReachEveryWindowAndTheNativeSide) {
  std::string heard;
  app_.emitter->listen("interface-painted", [&](auto, auto payload) { heard = payload; });
  EXPECT_TRUE(call("viewer-2", "plugin:event|emit", R"({"event":"interface-painted","payload":{"at":1}})").ok);
  EXPECT_EQ(heard, R"({"at":1})");
  // One event sent by "viewer-2" is recorded twice, once for each window.
  EXPECT_EQ(shell_.delivered().size(), 2u);
  EXPECT_EQ(call("main", "plugin:event|emit", R"({"event":"bad name"})").text,
            "The event name \"bad name\" is not allowed.");
}

TEST_F(PluginsTest, TheOpenerStartsTheSystemHandlerOnlyForAddressesInScope) {
  testing::TempDir bin;
  const auto record = bin / "opened.txt";
  // Written beside the record and renamed over it, so the record never exists half written.
  testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".part' && mv '" +
                                            record.string() + ".part' '" + record.string() + "'\n");
  testing::sh_ok("chmod +x '" + (bin / "xdg-open").string() + "'");
  // Copied into a string because `setenv` may invalidate the pointer `getenv` returned. The old
  // folders stay on the new PATH after the script's, so the script can still find `mv`.
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
  EXPECT_EQ(call("main", "plugin:opener|open_url", R"({"url":"file:///etc/passwd"})").text,
            "Not allowed to open url file:///etc/passwd");
  // The address holds `)"`, which would end a plain raw string, hence the `j` delimiter. Its
  // space, semicolon and `$(x)` must reach the script unchanged, which they would not if a shell
  // expanded them.
  EXPECT_TRUE(call("main", "plugin:opener|open_url", R"j({"url":"https://example.org/a b;$(x)"})j").ok);
  // A successful answer may come while the handler still runs, so the record is awaited for up to
  // 200 times 10 ms, two seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing::read_file(record), "https://example.org/a b;$(x)");
  // A handler that cannot open the address is the call's failure, in its own words.
  testing::write_file(bin / "xdg-open",
                      "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
  // The script's last line follows the "could not open" prefix, and its exit code 3 is not shown
  // because there are words to show.
  EXPECT_EQ(call("main", "plugin:opener|open_url", R"({"url":"mailto:a@example.org"})").text,
            "could not open mailto:a@example.org: xdg-open: no method available for opening 'mailto:a@example.org'");
  ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace morvik::ide::shell
