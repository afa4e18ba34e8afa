/*
 * Picks the check script a repository offers, runs it and reduces the result to an outcome with a
 * short text. A caller passes the name found by landing_check_script to run_repository_checks,
 * which sends brain:check to the kit engine and other names through npm. Both routes end in the
 * same EngineOutcome values, which the last two functions turn into a phrase and an event payload.
 */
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
  // The order is the preference: a repository with both scripts gets land:check. Only the key's
  // presence counts, not its value.
  for (const char* name : {"land:check", "brain:check"})
    if (scripts->find(name)) return std::string(name);
  return std::nullopt;
}

CheckRun run_repository_checks(const std::filesystem::path& repository, const std::string& script) {
  if (script == "brain:check") {
    const Envelope envelope = run_kit_engine(repository.string(), kit_request::Check{}, [] { return false; });
    if (envelope.outcome == EngineOutcome::CouldNotRun)
      return {EngineOutcome::CouldNotRun, "The record's checks could not run: " + kit_envelope_text(envelope)};
    CheckRun run{envelope.outcome, "brain:check: " + std::string(outcome_word(envelope.outcome))};
    // If the lists cannot be read from the envelope they are taken as empty; the outcome above
    // still stands and only the names are lost.
    const CheckResult lists = deserialize_check_result(envelope).value_or(CheckResult{});
    const auto joined = [](const std::vector<std::string>& items) {
      std::string out;
      for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
      return out;
    };
    if (!lists.blocking.empty()) run.output += "\nblocking: " + joined(lists.blocking);
    // The "to look at: " prefix is the one check_warning_words looks for, so the two must change
    // together.
    if (!lists.attention.empty()) run.output += "\nto look at: " + joined(lists.attention);
    return run;
  }
  auto npm = platform::resolve_program("npm", {"run", "--silent", script});
  if (!npm) return {EngineOutcome::CouldNotRun, "npm is not installed, so the repository's checks could not run."};
  platform::Command command;
  command.program = npm->program.string();
  command.args = npm->args;
  command.cwd = repository;
  auto ran = platform::spawn_child_captured(std::move(command), k_check_script_limit);
  if (!ran) {
    // Such an error reads as a sentence of its own, so its opening is swapped for "the checks
    // could not start: ". Other errors are worded to follow the script's name, as in "npm run
    // land:check" plus the error.
    constexpr std::string_view not_started = "could not be started: ";
    if (ran.error().starts_with(not_started))
      return {EngineOutcome::CouldNotRun, "the checks could not start: " + ran.error().substr(not_started.size())};
    return {EngineOutcome::CouldNotRun, "npm run " + script + " " + ran.error() + "."};
  }
  // Exit 0 is clean, 2 passes with something to look at, anything else blocks. The output shown is
  // the last 12 lines that say something.
  const EngineOutcome outcome = ran->status == 0   ? EngineOutcome::Clean
                                : ran->status == 2 ? EngineOutcome::Attention
                                                   : EngineOutcome::Blocking;
  // Standard error is appended after standard output, not interleaved, so when the text is cut to
  // its last lines the error lines are the ones kept.
  const std::string output = text::lossy_utf8(ran->stdout_bytes + ran->stderr_bytes);
  std::vector<std::string> lines;
  std::string_view all_output = output;
  // Splits at newlines, drops a carriage return at the line's end and skips blank lines, so blanks
  // do not use up the 12 lines shown.
  while (!all_output.empty()) {
    const std::size_t end = std::min(all_output.find('\n'), all_output.size());
    std::string_view line = all_output.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t\r\f\v") != std::string_view::npos) lines.emplace_back(line);
    all_output.remove_prefix(std::min(end + 1, all_output.size()));
  }
  std::string shown;
  // With 15 lines this starts at index 3 and shows 3 to 14. The size is compared first because an
  // unsigned 5 - 12 would wrap to a huge index.
  for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
    shown += (shown.empty() ? "" : "\n") + lines[i];
  return {outcome, std::move(shown)};
}

// Unchecked has its own phrase so that a run that checked nothing is not read as a pass.
std::string_view checks_outcome_phrase(EngineOutcome outcome) {
  switch (outcome) {
    case EngineOutcome::Clean:
    case EngineOutcome::Note:
      return "passed";
    case EngineOutcome::Attention:
      return "passed, with something to look at";
    case EngineOutcome::Blocking:
      return "failed";
    case EngineOutcome::CouldNotRun:
      return "could not run";
    case EngineOutcome::Unchecked:
      return "checked nothing";
  }
  // Reached only by a value outside the enumerators; it reads as a check that could not run, not
  // as a pass.
  return "could not run";
}

// Replaces the event's payload with a compact object of script, passed and outcome. The caller
// decides passed; it is not derived from the outcome here, so the two must be kept in agreement by
// the caller.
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
