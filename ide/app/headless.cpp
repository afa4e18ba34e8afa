/*
 * Builds the desktop program on an in-memory shell, answers commands through that shell and shuts
 * the parts down in order. Start-up is a chain: wiring yields the emitter and state registry that
 * the setup step needs, and the setup result is then registered for the commands.
 */
#include "ide/app/headless.hpp"

#include "common/runtime/detached_work.hpp"
#include "ide/app/main_state.hpp"
#include "ide/app/startup_services.hpp"
#include "ide/context/assets.hpp"
#include "ide/terminal/terminal_end.hpp"

namespace morvik::ide {

std::expected<std::unique_ptr<HeadlessIde>, std::string> HeadlessIde::start(SetupEnvironment environment,
                                                                            WireOptions wire) {
  // The constructor is private, so std::make_unique cannot reach it. An early error return below
  // destroys this object and so runs the destructor on a half-built program.
  std::unique_ptr<HeadlessIde> ide(new HeadlessIde());
  ide->shell_ = std::make_unique<shell::MemoryShell>();
  ide->context_ = context::generated_context(context::embedded_assets());
  ide->app_ = wire_app(*ide->shell_, ide->context_, std::move(wire));
  environment.emitter = ide->app_.emitter;
  environment.states = ide->app_.states;
  auto state = set_up_state(environment);
  if (!state) return std::unexpected(state.error());
  ide->state_ = std::move(*state);
  if (auto made = ide->shell_->create_window(main_window_options(true)); !made) return std::unexpected(made.error());
  register_remaining_states(ide->app_.states, ide->state_);
  return ide;
}

HeadlessIde::~HeadlessIde() {
  // Past this, work still running on a thread of its own is left to finish on its own.
  constexpr std::chrono::seconds k_ending_limit{10};
  if (app_.states) freeze_kept_sessions(*app_.states);
  // After a failed setup step, state_ is still as constructed, hence the test of main before its
  // terminals.
  if (state_.main && state_.main->terminals) stop_every_session_terminal(*state_.main->terminals);
  if (app_.runtime) app_.runtime->stop();
  (void)runtime::detached_work().wait_for_none(k_ending_limit);
}

shell::MemoryShell::Answer HeadlessIde::call(std::string_view name, std::string_view args_json, std::string_view window,
                                             std::chrono::milliseconds limit) {
  auto answer = shell_->invoke(window, name, args_json);
  if (!shell_->wait_for_answer(answer, limit)) return {false, "no answer within the time limit"};
  // Reached only once the wait has succeeded, so there is an answer to dereference.
  return **answer;
}

}  // namespace morvik::ide
