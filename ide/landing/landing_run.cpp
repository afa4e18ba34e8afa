#include "ide/landing/landing_run.hpp"

#include <cctype>
#include <chrono>
#include <thread>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/git/proof_run.hpp"
#include "ide/landing/checkpoints.hpp"
#include "ide/landing/files_aside.hpp"
#include "ide/landing/landed_task.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/landing/landing_plan.hpp"
#include "ide/landing/landing_steps.hpp"
#include "ide/landing/merge_refusal.hpp"
#include "ide/landing/push.hpp"
#include "ide/landing/repository_checks.hpp"
#include "ide/projects/person.hpp"
#include "ide/sessions/folder_terminals.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using namespace std::chrono_literals;

// The label with every " · " made ": ", as commit messages carry it.
std::string plain_label(std::string_view label) {
  std::string out;
  const std::string_view dot = " \u00b7 ";
  while (!label.empty()) {
    if (label.starts_with(dot)) {
      out += ": ";
      label.remove_prefix(dot.size());
    } else {
      out += label.front();
      label.remove_prefix(1);
    }
  }
  return out;
}

// The text of the npm script `script` in the folder's package.json, or none.
std::optional<std::string> script_body(const sfs::path& folder, const std::string& script) {
  auto text = fs::read_text_file(folder / "package.json", fs::k_state_file_limit);
  if (!text) return std::nullopt;
  auto doc = json::parse(*text, json::Keys::last_wins);
  if (!doc || !doc->root().is_object()) return std::nullopt;
  const json::Value* scripts = doc->root().find("scripts");
  const json::Value* body = scripts && scripts->is_object() ? scripts->find(script) : nullptr;
  if (!body || !body->is_string()) return std::nullopt;
  return std::string(body->string());
}

// Tells the interface how the landing goes, as it goes: `landing-progress` with the session, the
// repository, one sentence and its kind: the kind of the event the sentence tells ("checks",
// "landed", "landing-stopped"), or "step" for a step under way. Once the landing has ended the
// window keeps only what its outcome does not tell.
void tell(const LandingContext& landing, const LandingPlanEntry& entry, std::string_view kind,
          const std::string& said) {
  if (!landing.emitter) return;
  json::Writer w(json::Layout::compact);
  w.begin_object();
  w.key("session");
  w.string(entry.session);
  w.key("repository");
  w.string(entry.repository);
  w.key("kind");
  w.string(kind);
  w.key("said");
  w.string(said);
  w.end_object();
  (void)landing.emitter->emit_json("landing-progress", w.take());
}

// Whether `text` holds `word` as a whole word: not inside a longer name ("shop" is not in
// "workshop" or "shop-api"). Bytes of letters beyond ASCII count as word characters.
bool names_word(std::string_view text, std::string_view word) {
  const auto inside = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || std::isalnum(b) || c == '_' || c == '-';
  };
  if (word.empty()) return false;
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !inside(text[at - 1])) && (end == text.size() || !inside(text[end]))) return true;
  }
  return false;
}

// How the history tells work that did not land: whose work, where and why. A reason that names the
// helper as its subject already says whose it is, and one that says itself that the work did not
// land (a failed check, an unapproved look, a merge that did not happen) is led by the helper only;
// a reason that names the repository already says where. So nothing is said twice.
std::string not_landed_summary(const std::string& label, const std::string& repository, const std::string& problem) {
  if (!label.empty() && problem.starts_with(label)) return problem;
  if (problem.find("did not land") != std::string::npos) return label + ": " + problem;
  if (names_word(problem, repository)) return label + "'s work did not land: " + problem;
  return label + "'s work did not land in " + repository + ": " + problem;
}

// Why work whose look is not as approved did not land, with what the look check found. The check's
// summary opens with the same words ("shop's look is not as approved — narrow: 2000 pixels
// differ."), so what it found is put in brackets rather than said after those words a second time.
std::string look_not_landed(const std::string& repository, const std::string& summary) {
  const std::string opening = repository + "'s look is not as approved";
  const std::string lead = opening + " \u2014 ";
  if (!summary.starts_with(lead)) return opening + ", so its work did not land. " + summary;
  std::string found = summary.substr(lead.size());
  if (found.ends_with('.')) found.pop_back();
  return opening + " (" + found + "), so its work did not land.";
}

struct Run {
  LandingContext& landing;
  std::string_view project;
  LandingFlags flags;
  std::string by;
  bool checkpointed = false;
  std::optional<std::string> checkpoint_failed;
};

// Takes the run's "Before landing" checkpoint the first time the run is about to change anything:
// work refused before that changed nothing, so there is nothing to go back from. False when it
// could not be taken (`checkpoint_failed` says why): then nothing is changed.
bool checkpoint_first(Run& run) {
  if (run.checkpointed) return true;
  auto checkpoint = create_checkpoint(run.landing, run.project, "Before landing", true);
  if (!checkpoint) {
    run.checkpoint_failed =
        "Nothing landed: the checkpoint that makes a landing undoable could not be taken (" + checkpoint.error() + ").";
    return false;
  }
  run.checkpointed = true;
  return true;
}

// Lands one entry; the result's `problem` says why it stopped. None when the checkpoint before its
// first change could not be taken: the entry is left as it was and nothing is written.
std::optional<LandingResult> land_one(Run& run, const LandingPlanEntry& entry) {
  LandingResult result{
      .session = entry.session, .repository = entry.repository, .branch = entry.branch, .checks = entry.checks};
  const sfs::path checkout = entry.repository_path;
  const sfs::path worktree = entry.worktree;
  LandingLock lock(*run.landing.locks, checkout);

  std::optional<FilesAside> aside;
  // Set when the checkpoint before a change could not be taken: the steps end there.
  const std::string not_checkpointed;
  auto steps = [&]() -> std::optional<std::string> {
    // What refuses the work without changing anything comes before the person's files go aside.
    if (auto s = find_session(*run.landing.sessions, entry.session); s && s->live)
      return entry.label + " is still running; stop it before its work lands.";
    if (auto proof = proof_run_in_flight(checkout)) return entry.repository + "'s work did not land. " + *proof;
    if (run.flags.aside) {
      if (!checkpoint_first(run)) return not_checkpointed;
      auto stash = set_files_aside(run.landing.data_folder, checkout, entry.session);
      if (!stash) return stash.error();
      if (*stash) aside.emplace(run.landing.data_folder, checkout, std::move(**stash));
    }

    auto theirs = changed_paths_vs_head(checkout);
    if (!theirs) return theirs.error();
    if (!theirs->empty()) {
      result.their_files = *theirs;
      return uncommitted_changes_refusal(entry.repository, *theirs);
    }
    auto left = changed_paths_vs_head(worktree);
    if (!left) return left.error();
    if (!left->empty()) {
      if (!checkpoint_first(run)) return not_checkpointed;
      if (auto added = landing_git(worktree, {"add", "-A"}); !added) return added.error();
      if (auto committed = landing_git(worktree, {"commit", "-q", "-m", "Work from " + plain_label(entry.label)});
          !committed)
        return committed.error();
    }
    auto count = count_commits(checkout, entry.base, entry.branch);
    if (!count) return count.error();
    if (*count == 0) return std::string("There is nothing to land.");
    if (auto refusal =
            explain_merge_refusal(run.landing, run.project, entry.session, entry.label, checkout, entry.branch))
      return refusal;
    auto ignored = ignored_files_in_the_way(checkout, entry.branch);
    if (!ignored) return ignored.error();
    if (!ignored->empty()) return ignored_files_refusal(entry.label, *ignored);

    // Under a pre-approval the checks are the ones the person's checkout declares, as it declares
    // them: work that drops or rewrites its own check waits for the person.
    std::optional<std::string> script = entry.checks;
    if (run.flags.pre_approved) {
      script = landing_check_script(checkout);
      result.checks = script;
      if (script && script_body(checkout, *script) != script_body(worktree, *script))
        return entry.repository + "'s checks (" + *script +
               ") are not the ones your checkout declares in its work, so it waits for you: your pre-approval was "
               "for the checks your checkout declares.";
    }
    if (script) tell(run.landing, entry, "step", entry.repository + "'s checks (" + *script + ") are running.");
    if (!script) {
      result.check_output = "This repository declares no checks (land:check or brain:check).";
    } else {
      CheckRun checked = run_repository_checks(worktree, *script);
      const bool passed = checked.outcome < EngineOutcome::Blocking;
      result.checks_outcome = std::string(outcome_word(checked.outcome));
      result.checks_passed = passed;
      result.check_output = checked.output;
      if (checked.outcome == EngineOutcome::Attention) result.attention = check_warning_words(checked.output);
      Event event = event_with_session(
          event_with_repository(new_event("checks", entry.repository + "'s checks (" + *script + ") " +
                                                        std::string(checks_outcome_phrase(checked.outcome)) +
                                                        " before landing " + entry.branch + "."),
                                entry.repository_path),
          entry.session, entry.label);
      check_result_value(event, *script, passed, checked.outcome);
      if (run.landing.events) record_event(*run.landing.events, event);
      tell(run.landing, entry, event.kind, event.summary);
      const std::string said = entry.repository + "'s checks (" + *script + ") ";
      switch (checked.outcome) {
        case EngineOutcome::Clean:
        case EngineOutcome::Note:
          break;
        case EngineOutcome::Attention:
          if (run.flags.pre_approved)
            return said +
                   "passed with something to look at, so it waits for you: your pre-approval was for checks that pass.";
          break;
        case EngineOutcome::Blocking:
          return said + "failed, so its work did not land.";
        case EngineOutcome::CouldNotRun:
        case EngineOutcome::Unchecked:
          return said + "could not run, so its work did not land. Nothing was found wrong; they need to run first.";
      }
    }
    if (has_look_pictures(worktree)) {
      auto look = look_check_for_landing(run.landing, entry, worktree);
      if (!look) return look.error();
      result.look = look->summary;
      if (!look->passes) return look_not_landed(entry.repository, look->summary);
    }
    if (!checkpoint_first(run)) return not_checkpointed;
    auto began = MergeNote::begin(run.landing.data_folder, checkout, aside ? &aside->stash() : nullptr, entry.branch);
    if (!began)
      return branch_not_landed_text(entry.branch, "the merge could not be noted first (" + began.error() + ")");
    // Kept until the landing's last git step, so a start after a kill also knows the branch it removes.
    std::optional<MergeNote> noted(std::move(*began));
    auto merged =
        merge_landing_branch(checkout, entry.branch, "Land " + entry.branch + " (" + plain_label(entry.label) + ")");
    if (!merged) return branch_not_landed_text(entry.branch, merged.error());
    result.commit = *merged;

    if (push_enabled_for(run.landing.data_folder, entry.repository_path))
      result.pushed = push_landed_branch(checkout, entry.base);

    // A preview of the work stops before its folder goes: its server would keep the worktree.
    if (run.landing.end_previews_in) run.landing.end_previews_in(entry.worktree);
    const auto waited = std::chrono::steady_clock::now();
    while (live_session_in_folder(sessions_snapshot(*run.landing.sessions), entry.worktree) &&
           std::chrono::steady_clock::now() - waited < 15s)
      std::this_thread::sleep_for(100ms);
    if (auto labels = terminals_working_in(*run.landing.sessions, run.landing.terminals.get(), entry.worktree);
        !labels.empty()) {
      std::string joined;
      for (const auto& l : labels) joined += (joined.empty() ? "" : ", ") + l;
      result.kept = "Landed, but its worktree is kept: " + joined + " still works in it.";
    } else if (entry.branch.ends_with("-candidate")) {
      result.kept = "Its worktree and " + entry.branch + " are kept: it is an update's candidate line.";
    } else if (run.flags.keep) {
      result.kept = "Its worktree and " + entry.branch + " are kept, as the request asked.";
    } else if (auto removed = remove_worktree_and_cache(checkout, worktree, entry.branch); !removed) {
      result.kept = worktree_not_removed_text(removed.error(), entry.branch);
    }
    return std::nullopt;
  };
  result.problem = steps();
  if (run.checkpoint_failed) return std::nullopt;
  if (aside) result.aside = aside->put_back();

  Event event =
      result.problem || !result.commit
          ? new_event("landing-stopped", not_landed_summary(entry.label, entry.repository, result.problem.value_or("")))
          : new_event("landed", entry.label + "'s work landed in " + entry.repository + " as " + *result.commit +
                                    (result.attention
                                         ? ", its checks passed with something to look at (" + *result.attention + ")"
                                     : result.checks_passed ? ", its checks passed"
                                                            : "") +
                                    ".");
  event = event_with_by_if_set(
      event_with_session(
          event_with_repository(event_with_project(std::move(event), std::string(run.project)), entry.repository_path),
          entry.session, entry.label),
      run.by);
  if (run.landing.events) record_event(*run.landing.events, event);
  tell(run.landing, entry, event.kind, event.summary);
  result.said = event.summary;
  if (!result.problem && result.commit)
    if (auto note = tick_landed_task(run.landing.data_folder, entry.session); note && run.landing.events)
      record_event(*run.landing.events,
                   event_with_by_if_set(
                       event_with_session(event_with_project(new_event("task-done", *note), std::string(run.project)),
                                          entry.session, entry.label),
                       run.by));
  return result;
}

}  // namespace

const json::Record<LandingResult>& json_codec(json::Tag<LandingResult>) {
  using R = LandingResult;
  static const auto codec = json::record<R>("LandingResult")
                                .field("session", &R::session)
                                .field("repository", &R::repository)
                                .field("branch", &R::branch)
                                .field("checks", &R::checks)
                                .field("checksPassed", &R::checks_passed)
                                .field("checksOutcome", &R::checks_outcome)
                                .field("attention", &R::attention)
                                .field("checkOutput", &R::check_output)
                                .field("commit", &R::commit)
                                .field("problem", &R::problem)
                                .field("look", &R::look)
                                .field("kept", &R::kept)
                                .field("theirFiles", &R::their_files)
                                .field("aside", &R::aside)
                                .field("pushed", &R::pushed)
                                .field("said", &R::said, json::defaulted);
  return codec;
}

std::expected<std::vector<LandingResult>, std::string> run_landing(LandingContext& landing, std::string_view project,
                                                                   const std::vector<std::string>& sessions,
                                                                   LandingFlags flags) {
  auto plan = plan_project_landing(landing, project);
  if (!plan) return std::unexpected(plan.error());
  std::vector<LandingResult> results;
  if (sessions.empty()) return results;
  std::vector<const LandingPlanEntry*> kept;
  for (const LandingPlanEntry& entry : plan->entries)
    if (std::ranges::find(sessions, entry.session) != sessions.end()) kept.push_back(&entry);
  Run run{landing, project, flags, std::string(text::trim_white_space(person_name(landing.data_folder)))};
  for (const LandingPlanEntry* entry : kept) {
    auto result = land_one(run, *entry);
    if (!result) return std::unexpected(*run.checkpoint_failed);
    results.push_back(std::move(*result));
    if (results.back().problem) break;
  }
  return results;
}

std::string serialize_landing_results(const std::vector<LandingResult>& results) { return json::write_text(results); }

}  // namespace morvik::ide
