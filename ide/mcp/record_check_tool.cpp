/*
 * Runs the kit engine's check on a repository and words the result for an agent. The tool body
 * settles which folder is meant, run_record_check refuses a folder without a brain of its own,
 * runs and times the engine and folds its envelope into a RecordCheck, and record_check_text turns
 * that into lines. An engine that could not run is a refusal, while a record with blocking
 * findings is an ordinary answer saying that it does not pass. The run is logged before that
 * choice, so failed runs are in the log too.
 */
#include "ide/mcp/record_check_tool.hpp"

#include <sys/stat.h>

#include <chrono>

#include "common/json/value.hpp"
#include "ide/kit_cli/engine_answer.hpp"
#include "ide/kit_cli/engine_runner.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/records/engine_runs_log.hpp"

namespace morvik::ide {
namespace {

// The brain counts only as a folder of the repository's own, never through a link.
bool has_own_brain(const std::string& repository) {
  struct stat status {};
  const std::string brain = (std::filesystem::path(repository) / ".ai").string();
  // lstat looks at the link itself, where stat would follow it and take a link to a folder for the
  // folder. A missing `.ai` makes the call fail and also counts as no brain.
  return ::lstat(brain.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Takes the first source that answers: the `engineDir` in the engine's own result, then the engine
// found on this computer, then fixed words. A result that does not parse, is not an object or has
// no string there falls through to the next.
std::string engine_place(const Envelope& envelope) {
  if (envelope.result) {
    if (auto parsed = json::parse(envelope.result->text); parsed && !parsed->has_error()) {
      const json::Value& root = parsed->root();
      if (root.is_object())
        if (const json::Value* dir = root.find("engineDir"); dir && dir->is_string()) return std::string(dir->string());
    }
  }
  if (const auto engine = find_kit_engine()) return engine->string();
  return "the IDE's morvik";
}

}  // namespace

std::expected<RecordCheck, std::string> run_record_check(const std::string& repository) {
  if (!has_own_brain(repository))
    return std::unexpected(repository + " has no Morvik brain, so it has no record to check.");
  // The steady clock never goes back, so a change of the computer's time during the check cannot
  // spoil the logged duration.
  const auto started = std::chrono::steady_clock::now();
  const Envelope envelope = run_kit_engine(repository, kit_request::Check{}, [] { return false; });
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const bool ran = envelope.outcome != EngineOutcome::CouldNotRun;
  append_engine_run("check", repository, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed), ran);
  if (!ran) return std::unexpected("the checks could not run: " + kit_envelope_text(envelope));
  // Findings that cannot be read leave both lists empty. The verdict does not hang on them:
  // `passes` is worked out from the outcome alone.
  const CheckResult findings = deserialize_check_result(envelope).value_or(CheckResult{});
  const EngineOutcome outcome = envelope.outcome;
  // The passing outcomes are named one by one, so an outcome added later does not pass until it is
  // listed here.
  return RecordCheck{.outcome = std::string(outcome_word(outcome)),
                     .blocking = findings.blocking,
                     .attention = findings.attention,
                     .engine_place = engine_place(envelope),
                     .passes = outcome == EngineOutcome::Clean || outcome == EngineOutcome::Note ||
                               outcome == EngineOutcome::Attention};
}

std::string record_check_text(const std::string& repository, const RecordCheck& check) {
  std::string text = repository + ": the record's checks " + (check.passes ? "pass" : "do not pass") + " (" +
                     check.outcome + "), run with the IDE's own copy of the kit in " + check.engine_place + ".";
  // Blocking findings come before the others, one to a line; without findings the answer is the
  // first sentence alone.
  for (const std::string& finding : check.blocking) text += "\n- blocking: " + finding;
  for (const std::string& finding : check.attention) text += "\n- attention: " + finding;
  return text;
}

namespace tool_bodies {
namespace {

Answer check_record(const RepositoryArgs& a, const ToolCallContext& call) {
  std::string folder;
  if (const auto& named = a.repository) {
    auto found = repository_by_name(call.scope(), call.caller, *named);
    if (!found) return std::unexpected(std::move(found.error()));
    folder = std::move(*found);
  } else if (call.caller.role == SessionRole::orchestrator || call.caller.role == SessionRole::service) {
    return std::unexpected(std::string("`repository` is required."));
  } else {
    // The session's repository and not its working folder, which for a helper may be a separate
    // worktree.
    folder = call.caller.repo_path;
  }
  auto check = run_record_check(folder);
  if (!check) return std::unexpected(std::move(check.error()));
  return record_check_text(folder, *check);
}

}  // namespace

Answer check_record(const ToolCallContext& call) { return with_arguments(call, check_record); }

}  // namespace tool_bodies
}  // namespace morvik::ide
