#include "ide/landing/repository_checks.hpp"

#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/utf8.hpp"
#include "ide/events/event_log.hpp"
#include "ide/kit_cli/engine_runner.hpp"
#include "platform/child_runner.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {

std::optional<std::string> landing_check_script(const std::filesystem::path& repository) {
  auto text = fs::read_text_file(repository / "package.json", fs::k_state_file_limit);
  if (!text) return std::nullopt;
  auto doc = json::parse(*text, json::Keys::last_wins);
  if (!doc || !doc->root().is_object()) return std::nullopt;
  const json::Value* scripts = doc->root().find("scripts");
  if (!scripts || !scripts->is_object()) return std::nullopt;
  for (const char* name : {"land:check", "brain:check"})
    if (scripts->find(name)) return std::string(name);
  return std::nullopt;
}

CheckRun run_repository_checks(const std::filesystem::path& repository, const std::string& script) {
  if (script == "brain:check") {
    const Envelope envelope = run_kit_engine(repository.string(), kit_request::Check{}, [] { return false; });
    CheckRun run{envelope.outcome, kit_envelope_text(envelope)};
    if (auto lists = deserialize_check_result(envelope)) {
      for (const auto& line : lists->blocking) run.output += "\n" + line;
      for (const auto& line : lists->attention) run.output += "\n" + line;
    }
    return run;
  }
  auto npm = platform::resolve_program("npm", {"run", script});
  if (!npm) return {EngineOutcome::CouldNotRun, "npm is not installed, so the repository's checks could not run."};
  platform::Command command;
  command.program = npm->program.string();
  command.args = npm->args;
  command.cwd = repository;
  auto ran = platform::spawn_child_captured(std::move(command), k_check_script_limit);
  if (!ran) return {EngineOutcome::CouldNotRun, "npm run " + script + " " + ran.error() + "."};
  return {ran->status == 0 ? EngineOutcome::Clean : EngineOutcome::Blocking,
          text::lossy_utf8(ran->stdout_bytes + ran->stderr_bytes)};
}

void check_result_value(Event& event, const std::string& script, bool passed, EngineOutcome outcome) {
  json::Writer w(json::Layout::compact);
  w.begin_object();
  w.key("script");
  w.string(script);
  w.key("passed");
  w.boolean(passed);
  w.key("outcome");
  w.string(outcome_word(outcome));
  w.end_object();
  event.payload = w.take();
}

}  // namespace morvik::ide
