/*
 * Follows calls through the dispatcher, from the two viewer-gate functions alone to whole calls
 * made in an in-memory shell. Each Road test wires an App onto the fixture's shell, in some cases
 * adds a handler of its own to the app's table, then invokes by window and name and checks the
 * answer. The tests also choose whether the App has a runtime, and with how many task threads,
 * because that decides where task commands run.
 */
#include "ide/app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/runtime/runtime.hpp"
#include "ide/actions/action_catalog.hpp"
#include "ide/app/startup.hpp"
#include "ide/shell/memory_shell.hpp"
#include "ide/state/events.hpp"
#include "orchestrator-api/tools/tool_list.hpp"

namespace morvik::ide {
namespace {

// The prefix is compared byte for byte: a bare "viewer-" is already gated, while "viewer" is one
// byte short and "Viewer-1" differs in case.
TEST(ViewerGate, LabelsAndNames) {
  struct Label {
    std::string_view label;
    bool gated;
  };
  for (auto c : std::initializer_list<Label>{{"viewer-", true},
                                             {"viewer-1", true},
                                             {"viewer-abc", true},
                                             {"viewer", false},
                                             {"viewers", false},
                                             {"Viewer-1", false},
                                             {"main", false},
                                             {"", false},
                                             {"view", false}})
    EXPECT_EQ(is_viewer_label(c.label), c.gated) << c.label;

  struct Name {
    std::string_view name;
    bool allowed;
  };
  // Four names are matched whole and one by its prefix, so "plugin:" alone passes and "plugin"
  // does not. viewer_open is refused although it begins like the others.
  for (auto c : std::initializer_list<Name>{{"viewer_file", true},
                                            {"viewer_markdown", true},
                                            {"diagnostics_note", true},
                                            {"viewer_preview_url", true},
                                            {"plugin:", true},
                                            {"plugin:window|close", true},
                                            {"viewer_open", false},
                                            {"keys_get", false},
                                            {"session_start", false},
                                            {"plugin", false},
                                            {"nope", false},
                                            {"", false}})
    EXPECT_EQ(viewer_may_call(c.name), c.allowed) << c.name;
}

struct BindingArgs {
  std::string binding;
};
const json::Record<BindingArgs>& json_codec(json::Tag<BindingArgs>) {
  static const auto codec = json::record<BindingArgs>("BindingArgs").field("binding", &BindingArgs::binding);
  return codec;
}
struct BindingAnswer {
  std::string binding;
  std::string window;
};
const json::Record<BindingAnswer>& json_codec(json::Tag<BindingAnswer>) {
  static const auto codec = json::record<BindingAnswer>("BindingAnswer")
                                .field("binding", &BindingAnswer::binding)
                                .field("window", &BindingAnswer::window);
  return codec;
}
struct ChannelArgs {
  ChannelRef on_event;
};
const json::Record<ChannelArgs>& json_codec(json::Tag<ChannelArgs>) {
  // The page's key is onEvent, and refusals name that key rather than the member on_event.
  static const auto codec = json::record<ChannelArgs>("ChannelArgs").field("onEvent", &ChannelArgs::on_event);
  return codec;
}
struct Seq {
  int seq = 0;
};
const json::Record<Seq>& json_codec(json::Tag<Seq>) {
  static const auto codec = json::record<Seq>("Seq").field("seq", &Seq::seq);
  return codec;
}

// The whole road from a page's call to its answer, over the in-memory shell.
class Road : public ::testing::Test {
 protected:
  // Both windows exist before an App is wired, so every test can call from main and from the gated
  // viewer-1.
  Road() {
    context_ = context::generated_context(context::embedded_assets());
    (void)shell_.create_window(main_window_options(true));
    shell::WindowOptions viewer;
    viewer.label = "viewer-1";
    (void)shell_.create_window(viewer);
  }
  shell::MemoryShell::Answer call(std::string_view window, std::string_view name, std::string_view args = "{}") {
    auto answer = shell_.invoke(window, name, args);
    EXPECT_TRUE(shell_.wait_for_answer(answer)) << name;
    return answer->value_or(shell::MemoryShell::Answer{false, "no answer"});
  }
  // Each test's App is a local, so it is destroyed before this shell and the context it was wired
  // to.
  shell::MemoryShell shell_;
  context::AppContext context_;
};

TEST_F(Road, EveryKindOfCallIsAnsweredWithTheRightSentence) {
  App app = wire_app(shell_, context_, {.runtime = {.task_threads = 2, .blocking_threads = 1}});
  struct Case {
    std::string_view window, name, ok_or_err, text;
  };
  // Every call here sends {} as its arguments, which is why diagnostics_note passes the gate and
  // then fails on its missing kind. Names are echoed untrimmed: "keys_get " and the empty name
  // both leave two spaces in the sentence. The viewer is refused even for abc, a name the table
  // does not have.
  const std::vector<Case> cases = {
      {"main", "keys_get", "err", "This part of Morvik is not built yet."},
      {"main", "models_get", "err", "This part of Morvik is not built yet."},
      {"main", "nope", "err", "Command nope not found"},
      {"main", "Keys_get", "err", "Command Keys_get not found"},
      {"main", "keys_get ", "err", "Command keys_get  not found"},
      {"main", "", "err", "Command  not found"},
      {"main", "abc", "err", "Command abc not found"},
      {"viewer-1", "abc", "err", "A viewer window only shows its own file."},
      {"viewer-1", "keys_get", "err", "A viewer window only shows its own file."},
      {"viewer-1", "viewer_open", "err", "A viewer window only shows its own file."},
      {"viewer-1", "diagnostics_note", "err",
       "invalid args `kind` for command `diagnostics_note`: command diagnostics_note missing required key kind"},
      {"viewer-1", "viewer_preview_url", "err", "The viewer is unavailable just now."},
      {"main", "plugin:app|version", "ok", "\"0.2.7\""},
      {"viewer-1", "plugin:window|title", "ok", "\"\""},
      {"viewer-1", "plugin:window|minimize", "err", "Command plugin:window|minimize not allowed by ACL"},
      {"main", "plugin:dialog|save", "err", "Command plugin:dialog|save not allowed by ACL"},
      {"main", "plugin:menu|new", "err", "Command plugin:menu|new is not available in this window shell."},
  };
  for (const auto& c : cases) {
    auto a = call(c.window, c.name);
    EXPECT_EQ(a.ok, c.ok_or_err == "ok") << c.window << " " << c.name;
    EXPECT_EQ(a.text, c.text) << c.window << " " << c.name;
  }
}

TEST_F(Road, TheReportToolOfferedToAgentsCarriesTheOrchestratorsOwnSchema) {
  const CatalogAction* report = action_by_tool("report");
  ASSERT_NE(report, nullptr);
  const auto schema = orchestrator_api::orchestrator_tools()["report"];
  {
    // The inner block ends the App's life before the last check, which needs the catalogue without
    // it.
    App app = wire_app(shell_, context_, {.make_runtime = false});
    EXPECT_EQ(report->definition()["inputSchema"], schema);
    EXPECT_EQ(report->definition()["description"], schema["description"]);
  }
  EXPECT_NE(report->definition()["inputSchema"], schema);  // the catalogue's own fallback once the app is gone
}

TEST_F(Road, ACallWithAWrongInvokeKeyNeverReachesTheProgram) {
  App app = wire_app(shell_, context_, {.make_runtime = false});
  // main may call plugin:app|version, as the table of cases above shows, so only the key can be
  // the cause of this refusal.
  auto answer = shell_.invoke("main", "plugin:app|version", "{}", "not-the-key-at-all!!");
  ASSERT_TRUE(shell_.wait_for_answer(answer));
  EXPECT_FALSE((*answer)->ok);
  EXPECT_EQ((*answer)->text, "the call carried a wrong invoke key");
}

TEST_F(Road, ArgumentsAreReadBeforeTheCommandRunsAndRefusedInItsWords) {
  App app = wire_app(shell_, context_, {.make_runtime = false});
  std::atomic<int> ran{0};
  // Handlers can be added after wiring because dispatch_command looks the name up in the table at
  // each call.
  app.table->add("keys_set",
                 [&](const BindingArgs& a, CommandContext& ctx) -> std::expected<BindingAnswer, std::string> {
                   ++ran;
                   return BindingAnswer{a.binding, ctx.window()};
                 });
  EXPECT_EQ(call("main", "keys_set").text,
            "invalid args `binding` for command `keys_set`: command keys_set missing required key binding");
  EXPECT_EQ(call("main", "keys_set", R"({"binding":7})").text,
            "invalid args `binding` for command `keys_set`: invalid type: integer `7`, expected a string");
  // Both bad calls, one without the key and one with a number in it, were refused before the
  // handler's body was entered.
  EXPECT_EQ(ran.load(), 0);
  auto ok = call("main", "keys_set", R"({"binding":"ctrl+k"})");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, R"({"binding":"ctrl+k","window":"main"})");
}

TEST_F(Road, ACommandThatThrowsStillAnswersAndReportsThePanic) {
  std::vector<std::string> panics;
  std::mutex m;
  runtime::set_task_panic_hook([&](std::string_view what) {
    std::lock_guard lock(m);
    panics.emplace_back(what);
  });
  {
    App app = wire_app(shell_, context_, {.runtime = {.task_threads = 1, .blocking_threads = 1}});
    app.table->add("keys_reset", [](CommandContext&) -> std::expected<void, std::string> {
      throw std::runtime_error("the key file vanished");
    });
    auto a = call("main", "keys_reset");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "the command keys_reset stopped unexpectedly: the key file vanished");
  }
  // The hook captures panics and m by reference, so it has to be cleared before they go out of
  // scope.
  runtime::set_task_panic_hook({});
  // One entry, not two: run catches the exception and reports it itself, so the runtime does not
  // see it again.
  EXPECT_EQ(panics, std::vector<std::string>{"the key file vanished"});
}

TEST_F(Road, TaskCommandsRunConcurrentlyAndAtOnceCommandsOnTheCallingThread) {
  // Two task threads are needed: with one, the first call would hold it for the full five seconds
  // and answer "alone".
  App app = wire_app(shell_, context_, {.runtime = {.task_threads = 2, .blocking_threads = 1}});
  // Two calls of one task command: the first waits until the second has run, which can only
  // happen when they run as two tasks at the same time.
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  app.table->add("session_start", [&](CommandContext&) -> std::expected<int, std::string> {
    std::unique_lock lock(m);
    const int me = ++arrived;
    cv.notify_all();
    // Waiting releases the lock, which lets the second call in to raise arrived to 2 and wake the
    // first. The second then finds the condition already true and does not wait.
    if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return arrived == 2; })) return std::unexpected("alone");
    return me;
  });
  auto first = shell_.invoke("main", "session_start", "{}");
  auto second = shell_.invoke("main", "session_start", "{}");
  ASSERT_TRUE(shell_.wait_for_answer(first));
  ASSERT_TRUE(shell_.wait_for_answer(second));
  EXPECT_TRUE((*first)->ok && (*second)->ok);

  std::thread::id caller = std::this_thread::get_id(), ran_on;
  // Work::at_once makes dispatch_command run the handler directly even though this App has a
  // runtime. ran_on needs no lock, as it is written and read on one thread.
  app.table->add("models_get",
                 [&](CommandContext&) -> std::expected<std::vector<int>, std::string> {
                   ran_on = std::this_thread::get_id();
                   return std::vector<int>{};
                 },
                 {.work = Work::at_once});
  EXPECT_TRUE(call("main", "models_get").ok);
  EXPECT_TRUE(ran_on == caller);
}

TEST_F(Road, AStreamingCommandSendsOnThePagesChannelInOrderBeforeItAnswers) {
  App app = wire_app(shell_, context_, {.runtime = {.task_threads = 2, .blocking_threads = 1}});
  // This handler returns without having answered. The detached thread holds its own channel and a
  // copy of the reply, and answers through that copy when it is done.
  app.table->add("terminal_open", [](const ChannelArgs& a, CommandContext& ctx, Reply<std::string> reply) {
    std::thread([channel = ctx.channel(a.on_event), reply] {
      for (int i = 0; i < 100; ++i) channel.send(Seq{i});
      reply("done");
    }).detach();
  });
  auto a = call("main", "terminal_open", R"({"onEvent":"__CHANNEL__:7"})");
  EXPECT_EQ(a.text, "\"done\"");
  int expected = 0;
  // The reply is sent after the last message, so once call has returned the list can be read
  // without further waiting.
  for (const auto& d : shell_.delivered()) {
    if (!d.channel) continue;
    EXPECT_EQ(d.window, "main");
    EXPECT_EQ(d.channel_id, 7u);
    // expected serves as index and count: the first message must be {"seq":0}, the next {"seq":1}.
    // A gap or a swap fails here, while messages lost at the end show in the final 100.
    EXPECT_EQ(d.payload_json, "{\"seq\":" + std::to_string(expected++) + "}");
  }
  EXPECT_EQ(expected, 100);
  // Text without the __CHANNEL__ form is refused while the arguments are read, so no thread is
  // started.
  EXPECT_EQ(call("main", "terminal_open", R"({"onEvent":"nope"})").text,
            "invalid args `onEvent` for command `terminal_open`: invalid value: string \"nope\", expected a channel");
}

}  // namespace
}  // namespace morvik::ide
