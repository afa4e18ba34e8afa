/*
 * Runs the checks a project's repository declares and records the result as an event, and reads
 * such a result back out of an event's payload. A run goes from project to repository to script,
 * and each lookup that fails ends it with a message before anything is started. Once the script
 * has run, the outcome is reduced to passed or not, written to the event and returned to the
 * caller. Reading back is strict: a payload of the wrong shape gives nothing rather than a
 * half-filled record.
 */
#include "ide/checks/check_runs.hpp"

#include <algorithm>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "ide/command/registry.hpp"
#include "ide/events/event_log.hpp"
#include "ide/landing/repository_checks.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

// Notes and points for attention still pass; Blocking, CouldNotRun and Unchecked do not.
bool passes(EngineOutcome outcome) {
  return outcome == EngineOutcome::Clean || outcome == EngineOutcome::Note || outcome == EngineOutcome::Attention;
}

// Folds only A to Z; other bytes, such as those of accented letters in UTF-8, must match exactly.
bool same_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Inverts `outcome_word` by trying the listed outcomes, so an outcome missing from this list could
// be logged but not read back.
std::optional<EngineOutcome> outcome_of_word(std::string_view word) {
  for (EngineOutcome o : {EngineOutcome::Clean, EngineOutcome::Note, EngineOutcome::Attention, EngineOutcome::Blocking,
                          EngineOutcome::CouldNotRun, EngineOutcome::Unchecked})
    if (outcome_word(o) == word) return o;
  return std::nullopt;
}

// An outcome as the payload may hold it: missing or null (none), a word, or {word: null}.
bool read_outcome(const json::Value* v, std::optional<EngineOutcome>& out) {
  // The return value tells whether the payload is readable, not whether it has an outcome: absent
  // or null succeeds and leaves `out` empty, while an unknown word fails.
  if (!v || v->is_null()) return true;
  if (v->is_string()) {
    out = outcome_of_word(v->string());
    return out.has_value();
  }
  // Exactly one member is accepted, with the word as its key and null as its value.
  if (v->is_object() && v->size == 1 && v->object_members()[0].value.is_null()) {
    out = outcome_of_word(v->object_members()[0].key);
    return out.has_value();
  }
  return false;
}

struct ChecksArgs {
  std::string project;
  std::string repository;
};
const json::Record<ChecksArgs>& json_codec(json::Tag<ChecksArgs>) {
  static const auto codec = json::record<ChecksArgs>("ChecksArgs")
                                .field("project", &ChecksArgs::project)
                                .field("repository", &ChecksArgs::repository);
  return codec;
}

}  // namespace

const json::Record<ChecksAnswer>& json_codec(json::Tag<ChecksAnswer>) {
  static const auto codec = json::record<ChecksAnswer>("ChecksAnswer")
                                .field("repository", &ChecksAnswer::repository)
                                .field("script", &ChecksAnswer::script)
                                .field("passed", &ChecksAnswer::passed)
                                .field("output", &ChecksAnswer::output);
  return codec;
}

std::expected<ChecksAnswer, std::string> checks_run(const ProjectsContext& projects, std::string_view project_name,
                                                    std::string_view wanted) {
  if (!projects.store) return std::unexpected(std::string(k_project_list_unavailable));
  auto listed = projects.store->projects_snapshot();
  if (!listed) return std::unexpected(std::move(listed.error()));
  const auto project = std::ranges::find(*listed, project_name, &Project::name);
  if (project == listed->end()) return std::unexpected(no_project_called(project_name));
  const Repository* repository = nullptr;
  // The first repository that matches by name or by folder is taken, so an earlier name match wins
  // over a later folder match. The pointer leads into `listed`, which has to stay alive to the end
  // of the function.
  for (const Repository& r : project->repositories)
    if (same_ascii_case(r.name, wanted) || fs::same_path_key(r.path, wanted)) {
      repository = &r;
      break;
    }
  if (!repository)
    return std::unexpected(std::string(project_name) + " holds no repository called " + std::string(wanted) + ".");
  const auto script = landing_check_script(repository->path);
  if (!script)
    return std::unexpected(repository->name + " declares no checks (land:check or brain:check in its package.json).");
  const CheckRun run = run_repository_checks(repository->path, *script);
  // Checks that ran and failed are still an answer, with `passed` false; the error side is kept
  // for runs that never started.
  const bool passed = passes(run.outcome);
  Event event = new_event("checks", repository->name + "'s checks (" + *script + ") " +
                                        std::string(checks_outcome_phrase(run.outcome)) + ".");
  event.at = now_secs();
  event.repository = repository->path;
  // A blank name leaves `by` as `new_event` set it instead of signing with an empty text.
  if (const std::string by(text::trim_white_space(person_name(projects.data_folder))); !by.empty()) event.by = by;
  // Has to come before the event is recorded, since the payload is what a later reader works from.
  check_result_value(event, *script, passed, run.outcome);
  // Without an event log the run is still answered, only not kept.
  if (projects.events) record_event(*projects.events, event);
  return ChecksAnswer{repository->name, *script, passed, run.output};
}

std::optional<Checks> deserialize_checks_from_value(const Event& event) {
  if (!event.payload) return std::nullopt;
  // If a key is repeated, its last value counts.
  auto doc = json::parse(*event.payload, json::Keys::last_wins);
  if (!doc) return std::nullopt;
  const json::Value& root = doc->root();
  const json::Value *script = nullptr, *passed = nullptr, *outcome = nullptr;
  if (root.is_object()) {
    script = root.find("script");
    passed = root.find("passed");
    outcome = root.find("outcome");
  } else if (root.is_array() && root.size == 3) {
    script = &root.elements()[0];
    passed = &root.elements()[1];
    outcome = &root.elements()[2];
  } else {
    return std::nullopt;
  }
  // Nothing is converted: a `passed` of 1 or "true" makes the payload unreadable.
  if (!script || !script->is_string() || !passed || passed->kind != json::Kind::boolean) return std::nullopt;
  Checks checks{std::string(script->string()), passed->boolean_value, std::nullopt};
  // A missing outcome is accepted here, but an unknown one discards the whole record, script and
  // verdict included.
  if (!read_outcome(outcome, checks.outcome)) return std::nullopt;
  return checks;
}

void register_checks_commands(CommandRegistry& commands) {
  // Marked as blocking work because the handler does not return until the repository's checks have
  // finished.
  commands.add("checks_run",
               [](const ChecksArgs& a, CommandContext& ctx) -> std::expected<ChecksAnswer, std::string> {
                 auto projects = ctx.state<ProjectsContext>();
                 if (!projects) return std::unexpected(std::string("the program's state is unavailable"));
                 return checks_run(*projects, a.project, a.repository);
               },
               {.work = Work::blocking});
}

}  // namespace morvik::ide
