#include "ide/app/startup_services.hpp"

#include <gtest/gtest.h>

#include "common/runtime/detached_work.hpp"
#include "ide/app/startup_windows.hpp"
#include "ide/diagnostics/diagnostics_state.hpp"
#include "ide/landing/turn_marks.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/preview/preview_factory.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview/preview_sweep.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/shell/memory_shell.hpp"
#include "ide/updates/updates_state.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The catch-up takes its first look in the watch's first round, then in every eighth.
TEST(WatchRound, TheCatchUpLooksOnRoundsZeroEightAndSixteen) {
  std::vector<int> looked;
  int round = 0;
  WatchRound watch([&] { ++round; }, [&] { looked.push_back(round - 1); });
  for (int i = 0; i < 17; ++i) watch();
  EXPECT_EQ(round, 17);
  EXPECT_EQ(looked, (std::vector<int>{0, 8, 16}));
}

// The whole start-up on a shell without windows, over a data folder of its own.
class WholeStartUp : public ::testing::Test {
 protected:
  std::expected<std::unique_ptr<Services>, std::string> start(ServicesOptions options = {}) {
    const std::map<std::string, std::string> variables = {{"MORVIK_IDE_CONFIG", (dir_ / "config").string()},
                                                          {"MORVIK_IDE_WORKTREES", (dir_ / "worktrees").string()}};
    SetupEnvironment environment;
    environment.env = [variables](const char* name) -> std::optional<std::string> {
      auto it = variables.find(name);
      if (it == variables.end()) return std::nullopt;
      return it->second;
    };
    environment.known = known_;
    environment.states = states_;
    environment.install_crash_note = false;
    auto state = set_up_state(environment);
    if (!state) return std::unexpected(state.error());
    state_ = *state;
    WindowsStartOptions windows;
    windows.data_folder = state_.folders.data;
    windows.arguments = {"morvik-ide"};
    auto opened = open_start_windows(shell_, *states_, *viewers_, windows, {});
    if (!opened) return std::unexpected(opened.error());
    if (!options.known.local_data) options.known = known_;
    return start_services(shell_, states_, state_, options);
  }
  // What a start-up left running on threads of its own ends before its folders and shell go, as
  // the program's own end waits for it.
  void TearDown() override { (void)runtime::detached_work().wait_for_none(std::chrono::seconds(30)); }

  TempDir dir_;
  KnownFolders known_{dir_ / "home", dir_ / "xdg-config", dir_ / "local"};
  shell::MemoryShell shell_;
  std::shared_ptr<StateRegistry> states_ = std::make_shared<StateRegistry>();
  std::shared_ptr<ViewerWindows> viewers_ = std::make_shared<ViewerWindows>(shell_);
  SetUpState state_;
};

TEST_F(WholeStartUp, EveryManagedStateResolvesAndTheThreadsStopWhenTheProgramEnds) {
  // The process keeps the first loop slot offered to it, and an earlier start-up in this test
  // process (another test, or a repeat of this one) may have offered one already.
  const auto offered_before = process_loop_slot();
  auto services = start();
  ASSERT_TRUE(services) << services.error();
  EXPECT_NE(states_->get<DiagnosticsState>(), nullptr);
  EXPECT_NE(states_->get<WindowSettingsState>(), nullptr);
  EXPECT_NE(states_->get<LoopSlot>(), nullptr);
  EXPECT_EQ(process_loop_slot(), offered_before ? offered_before : states_->get<LoopSlot>());
  EXPECT_EQ(states_->get<MainState>(), state_.main);
  EXPECT_NE(states_->get<TurnMarks>(), nullptr);
  ASSERT_NE(states_->get<UpdatesState>(), nullptr);
  EXPECT_EQ(states_->get<UpdatesState>()->settings_path, dir_ / "config" / "updates.json");

  const auto* record = state_.main->sessions_context->tool_server.get();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->address, "http://127.0.0.1:" + std::to_string((*services)->tool_server()->port()) + "/mcp");
  EXPECT_EQ(record->sessions_folder, dir_ / "config" / "sessions");
  ASSERT_NE(state_.main->preview_factory.get(), nullptr);
  EXPECT_EQ((*state_.main->preview_factory.get())->profile_folder,
            dir_ / "local" / "com.morvik.ide" / "preview-browser");
  EXPECT_EQ((*services)->thread_names(),
            (std::vector<std::string>{"screen-watch", "file-claims", "held-messages", "preview-sweep"}));

  (*services)->stop();  // the preview sweep sleeps a minute; stopping does not wait for it
  services->reset();
}

TEST_F(WholeStartUp, AToolServerThatCannotListenIsReportedAndStartUpGoesOn) {
  ServicesOptions options;
  options.tool_server.host = "256.0.0.1";
  auto services = start(options);
  ASSERT_TRUE(services) << services.error();
  EXPECT_EQ(state_.main->sessions_context->tool_server.get(), nullptr);
  EXPECT_NE(states_->get<UpdatesState>(), nullptr);
  const std::string log = read_file(state_.diagnostics->file());
  EXPECT_NE(log.find("\"part\":\"the agents' tools\",\"message\":\"The IDE's tools could not start: no port could be "
                     "bound on 256.0.0.1\""),
            std::string::npos)
      << log;
}

// Machine care says it stopped what it stops only once the stop happened: a development server whose
// program is already on its way out (its terminal gone, its end not yet noted) keeps no cause, so
// its end does not read as machine care's.
TEST_F(WholeStartUp, MachineCareLeavesNoCauseOnAServerItDidNotStop) {
  auto services = start();
  ASSERT_TRUE(services) << services.error();
  SessionRegistry& sessions = *state_.main->sessions;
  ASSERT_TRUE(register_session(sessions, Session{.id = "t-dev", .role = SessionRole::service, .label = "dev"}));
  Preview preview;
  preview.id = "p1";
  preview.label = "shop";
  preview.server = "t-dev";
  (**state_.main->previews->previews.lock()).push_back(preview);

  preview_sweep_round(*state_.main->previews);  // never looked at: unused for long enough
  EXPECT_TRUE(previews_snapshot(*state_.main->previews).empty());
  mark_session_ended(sessions, "t-dev", 0);
  const auto ended = find_session(sessions, "t-dev");
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->ended_by) << "read as stopped by " << static_cast<int>(*ended->ended_by);
  (*services)->stop();
}

TEST_F(WholeStartUp, AnUnknownLocalDataFolderEndsStartUp) {
  known_.local_data.reset();
  ServicesOptions options;
  options.known = known_;
  auto services = start(options);
  ASSERT_FALSE(services);
}

}  // namespace
}  // namespace morvik::ide
