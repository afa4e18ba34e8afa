/*
 * Runs an adoption through its stages and works out, from what those stages leave behind, what the
 * person is shown. start_adoption does the checks, has the approval answered and spawns a thread;
 * that thread calls run_adoption, which claims the adoption folder in the shared map of adoptions
 * at work, runs the stages in order and stores how the run ended. read_adoption_state asks that
 * map whether a run is at work and takes the finished stages from the record files, so they still
 * show after the program restarts.
 */
#include "ide/adoption/adoption_run.hpp"

#include <algorithm>
#include <set>

#include "common/clock.hpp"
#include "common/fs/own_folder.hpp"
#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/utf8.hpp"
#include "ide/adoption/adoption_folder.hpp"
#include "ide/adoption/adoption_stages.hpp"
#include "ide/adoption/repository_scan.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/git.hpp"
#include "ide/kit_cli/engine_runner.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

using json::optional;

// The codec is built on the first call and kept until the program ends, so the returned reference
// stays valid.
const json::Record<AdoptionStage>& json_codec(json::Tag<AdoptionStage>) {
  static const auto codec = json::record<AdoptionStage>("AdoptionStage")
                                .field("id", &AdoptionStage::id)
                                .field("plain", &AdoptionStage::plain)
                                .field("state", &AdoptionStage::state)
                                .field("detail", &AdoptionStage::detail, optional);
  return codec;
}

const json::Record<AdoptionState>& json_codec(json::Tag<AdoptionState>) {
  // Fields are written in this order, and a test expects the text to begin with path. The keys are
  // spelled apart from the members, so renaming a member leaves the text alone, while renaming a
  // key changes what its readers must look for.
  static const auto codec = json::record<AdoptionState>("AdoptionState")
                                .field("path", &AdoptionState::path)
                                .field("name", &AdoptionState::name)
                                .field("hasBrain", &AdoptionState::has_brain)
                                .field("node", &AdoptionState::node, optional)
                                .field("problem", &AdoptionState::problem, optional)
                                .field("folder", &AdoptionState::folder)
                                .field("scan", &AdoptionState::scan, optional)
                                .field("plan", &AdoptionState::plan, optional)
                                .field("scaffold", &AdoptionState::scaffold, optional)
                                .field("wire", &AdoptionState::wire, optional)
                                .field("commit", &AdoptionState::commit, optional)
                                .field("survey", &AdoptionState::survey, optional)
                                .field("surveyLive", &AdoptionState::survey_live, optional)
                                .field("surveyWritten", &AdoptionState::survey_written)
                                .field("verify", &AdoptionState::verify, optional)
                                .field("cancelled", &AdoptionState::cancelled, optional)
                                .field("running", &AdoptionState::running, optional)
                                .field("stages", &AdoptionState::stages)
                                .field("next", &AdoptionState::next)
                                .field("interrupted", &AdoptionState::interrupted, optional)
                                .field("failed", &AdoptionState::failed, optional);
  return codec;
}

// Notes the stage twice: in the handles, for readers in this program, and on disk, where it
// outlives the program. run_adoption deletes the disk note at its end, so one found with no run at
// work means the run was cut short. A failed write is ignored and the run goes on without that
// trace.
void AdoptionRun::enter(std::string_view stage) const {
  set_stage(handles, stage);
  (void)write_record(folder, "interrupted", Cancelled{.at = now_secs(), .stage = std::string(stage)});
}

namespace {}  // namespace

void note_adoption_progress(const AdoptionReach& reach, const std::filesystem::path& repository,
                            std::string_view line) {
  // Both cases return quietly, so callers need not check for a missing log themselves.
  if (line.empty() || !reach.events) return;
  Event event;
  event.at = now_secs();
  event.kind = "adoption";
  event.repository = text::path_text(repository);
  event.summary = repository_name_of(repository) + ": " + std::string(line);
  record_event(*reach.events, event);
}

namespace {

// The stem “failed” names failed.json in the adoption folder. The result is dropped, so clearing a
// record that was never written does not stop a run.
void remove_record(const std::filesystem::path& folder, std::string_view stem) {
  (void)fs::remove_entry(folder / (std::string(stem) + ".json"));
}

}  // namespace

// Sessions with a worktree are left out, because they work in a copy and not in the checkout
// adoption writes to. start_adoption passes the names on to adoption_blocker.
std::vector<std::string> sessions_in_checkout(const AdoptionReach& reach, const std::filesystem::path& repository) {
  std::vector<std::string> names;
  if (!reach.sessions) return names;
  for (const Session& s : sessions_snapshot(*reach.sessions))
    if (s.live && !s.worktree && fs::same_path_key(s.cwd, repository.native())) names.push_back(s.label);
  return names;
}

// Blocks until the run has ended. The checks for a plan, an engine and a blocker belong to
// start_adoption and are not repeated here, so a direct caller goes without them.
std::optional<std::string> run_adoption(const AdoptionReach& reach, const std::filesystem::path& repository,
                                        const std::vector<std::string>& session_names, bool wire) {
  const auto folder = adoption_state_path(reach.data_folder, repository);
  AdoptionRun run{.repository = repository,
                  .folder = folder,
                  .session_names = session_names,
                  .consent = wire,
                  .handles = new_adoption_handles("scaffold"),
                  .note = [&](std::string_view line) { note_adoption_progress(reach, repository, line); }};
  {
    // The search and the insertion happen under one lock, so two runs for the same folder cannot
    // both find it free. Paths are compared by key rather than by spelling. Both refusals return
    // before any record is touched.
    auto map = adoptions_at_work().lock();
    if (!map) return "adoption is unavailable";
    for (const auto& [key, _] : **map)
      if (fs::same_path_key(key, folder.native())) return "Adoption is already at work here.";
    (void)insert_adoption_in_progress(**map, folder, run.handles);
  }
  // The last run's end stops counting once this run holds the claim. Clearing it earlier would let
  // a call that is about to be refused wipe records while another run is at work.
  remove_record(folder, "cancelled");
  remove_record(folder, "failed");
  run.enter("scaffold");

  // The stages sit in a lambda so that each early return, with its end text, still passes through
  // the release of the claim and the writing of the end below.
  const auto stages = [&]() -> std::optional<std::string> {
    // A stored scan is used again; otherwise the new one is stored before any stage uses it, so a
    // resumed run and the state view work from the same scan.
    std::optional<Scan> scan = read_scan(folder);
    if (!scan) {
      auto scanned = scan_repository(repository);
      if (!scanned) return scanned.error();
      if (auto written = write_record(folder, "scan", *scanned); !written) return written.error();
      scan = std::move(*scanned);
    }
    auto scaffolded = scaffold_stage(run, *scan);
    if (!scaffolded) return scaffolded.error();
    auto wired = wire_stage(run, *scan);
    if (!wired) return wired.error();
    // A folder without git gets no commit record at all. read_adoption_state works out “skipped”
    // for it from the scan.
    if (scan->git) {
      auto committed = commit_stage(run, *scaffolded, *wired);
      if (!committed) return committed.error();
    }
    // The stage is entered before the cancel check, so a stop that arrived after the commit is
    // recorded against verify, and the finished commit is kept.
    run.enter("verify");
    if (cancel_requested(run.handles)) return std::string(k_cancelled);
    auto verified = verify_adoption(repository, folder, run.handles, run.note);
    if (!verified) return verified.error();
    return std::nullopt;
  };
  std::optional<std::string> end = stages();

  {
    // Reached on success, failure and cancellation alike. A claim left in the map would make each
    // later run for this folder answer that adoption is already at work.
    auto map = adoptions_at_work().lock();
    if (map) (void)remove_adoption_in_progress(**map, folder);
  }
  // This run reached its end, so it was not cut short. Left on disk, the note would make the next
  // read show it as interrupted.
  remove_record(folder, "interrupted");
  const std::string stage = stage_word(run.handles).value_or("");
  // The end text chooses the record: k_cancelled gives cancelled.json, other text gives
  // failed.json with that text as the reason, and success gives neither.
  if (end && *end == k_cancelled) {
    (void)write_record(folder, "cancelled", Cancelled{.at = now_secs(), .stage = stage});
    run.note("Adoption stopped at the person's word, in “" + stage +
             "”. What was finished is kept; resume carries on from there.");
  } else if (end) {
    // Kept so the stage it stopped in can say why in the person's view; a failure to keep it
    // leaves the progress line, noted by the run's thread, to say it.
    (void)write_record(folder, "failed", Failed{.at = now_secs(), .stage = stage, .reason = *end});
  }
  return end;
}

// Answers with the path as the caller spelled it, not as the project stores it; the two may differ
// as long as their path keys match.
std::expected<std::filesystem::path, std::string> require_known_repository(const AdoptionReach& reach,
                                                                           std::string_view path) {
  if (!reach.projects) return std::unexpected(std::string(k_project_list_unavailable));
  auto projects = reach.projects->projects_snapshot();
  if (!projects) return std::unexpected(projects.error());
  for (const Project& project : *projects)
    for (const Repository& repository : project.repositories)
      if (fs::same_path_key(repository.path, path)) return std::filesystem::path(std::string(path));
  return std::unexpected(std::string(path) + " is not part of any of your projects.");
}

std::expected<void, std::string> start_adoption(
    const std::shared_ptr<const AdoptionReach>& reach, const std::filesystem::path& repository, bool wire,
    const std::function<std::expected<void, std::string>(const std::string& answer)>& answer) {
  const auto folder = adoption_state_path(reach->data_folder, repository);
  // This check gives an early answer but claims nothing. Two starts may both pass it, and the lock
  // in run_adoption then lets one of them through.
  if (adoption_in_progress(folder)) return std::unexpected(std::string("Adoption is already at work here."));
  if (!read_adoption_plan(folder))
    return std::unexpected(
        std::string("Look at the repository and its plan first: nothing is written before you have seen it."));
  if (!find_kit_engine())
    return std::unexpected("The IDE cannot adopt the kit here. " + std::string(k_engine_missing_message));
  const std::vector<std::string> names = sessions_in_checkout(*reach, repository);
  // The blocker is asked only before the brain's files are recorded as added. Later starts resume
  // a run that has already written to the checkout, so they are not held to the conditions for a
  // first write.
  if (!read_scaffolded(folder))
    if (auto reason = adoption_blocker(repository, names)) return std::unexpected("Nothing was written: " + *reason);
  const std::string name = repository_name_of(repository);
  // Called after all the checks, so an approval is not sent for a start that is then refused, and
  // before the event and the thread, so a refusal here leaves nothing begun.
  if (answer) {
    auto answered =
        answer("Approved: adopting the Morvik kit in " + name + (wire ? ", with the agents connected" : "") +
               ". The IDE adds the brain's files now; the survey is the person's to start.");
    if (!answered) return answered;
  }
  if (reach->events) {
    Event event;
    event.at = now_secs();
    event.kind = "adoption";
    event.repository = text::path_text(repository);
    if (reach->person) {
      const std::string by = reach->person();
      if (!by.empty()) event.by = by;
    }
    event.summary = name + ": adopting the Morvik kit, on the person's tap.";
    record_event(*reach->events, event);
  }
  // Counted as the program's detached work, so its end waits for this run rather than taking down
  // the logs and stores it still reaches.
  runtime::spawn_thread("", [reach, repository, names, wire] {
    // The thread holds its own copies and a share of reach, since start_adoption has usually
    // returned long before the run ends.
    const auto end = run_adoption(*reach, repository, names, wire);
    // A cancelled run has already noted its own end inside run_adoption, so only failures are
    // reported here. The projects_changed call below follows either way.
    if (end && *end != k_cancelled) {
      note_adoption_progress(*reach, repository, "Adoption stopped: " + *end);
      if (reach->diagnostic) reach->diagnostic(*end);
    }
    if (reach->projects_changed) reach->projects_changed();
  });
  return {};
}

namespace {

struct StageRow {
  std::string_view id;
  std::string_view plain;
};
// The rows appear in the view in this order. read_adoption_state picks its branch by id, and
// verify takes the final else, so a row added here lands in verify's branch until it has one of
// its own.
constexpr StageRow k_stage_rows[] = {{"scan", "Look at the repository"},
                                     {"plan", "Work out what would be added"},
                                     {"scaffold", "Add the brain's files"},
                                     {"wire", "Connect your agents"},
                                     {"commit", "Keep it in the repository's history"},
                                     {"survey", "Map the repository into the brain"},
                                     {"verify", "Check the brain"}};

// Lists the files under .ai that the survey has written, sorted and without duplicates because
// they pass through a set. With a base commit git is asked; without one, modification times
// decide. A missing working folder gives an empty list.
std::vector<std::string> survey_written(const AdoptionSurvey& survey) {
  std::set<std::string> written;
  const std::filesystem::path cwd(survey.cwd);
  std::error_code ec;
  if (!std::filesystem::is_directory(cwd, ec)) return {};
  if (survey.base) {
    // Adds one path per output line. A failed git call adds nothing, and a last line without a
    // newline still counts. With quotepath off, git prints names beyond ASCII as they are instead
    // of as quoted escapes.
    const auto add_lines = [&](const std::vector<std::string>& args) {
      auto out = run_git(cwd, args);
      if (!out) return;
      std::string_view rest = *out;
      while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) written.emplace(line);
      }
    };
    // The base must be non-empty and all lowercase hex before it goes on git's command line, so a
    // value starting with a dash is never taken as an option. The diff compares the working tree
    // with that commit, so it covers committed and uncommitted changes alike.
    if (survey.base->find_first_not_of("0123456789abcdef") == std::string::npos && !survey.base->empty())
      add_lines({"-c", "core.quotepath=off", "diff", "--name-only", *survey.base, "--", ".ai"});
    // The diff does not see untracked files, so new ones are listed separately, without those git
    // ignores.
    add_lines({"-c", "core.quotepath=off", "ls-files", "--others", "--exclude-standard", "--", ".ai"});
  } else {
    std::vector<std::string> files;
    list_files_under(cwd, cwd / ".ai", files, 2000);
    for (const std::string& file : files) {
      const auto print = file_print(cwd, file);
      // The division drops the fraction, so a file from the survey's own starting second counts:
      // 100,400,000,000 becomes 100, which passes for a survey at 100. A file without a
      // modification time is left out.
      if (print && print->modified && *print->modified / 1'000'000'000ull >= survey.at) written.insert(file);
    }
  }
  return {written.begin(), written.end()};
}

}  // namespace

AdoptionState read_adoption_state(const AdoptionReach& reach, const std::filesystem::path& repository) {
  AdoptionState s;
  const auto folder = adoption_state_path(reach.data_folder, repository);
  if (auto handles = adoption_in_progress(folder)) s.running = stage_word(*handles);
  s.scan = read_scan(folder);
  s.plan = read_adoption_plan(folder);
  s.scaffold = read_scaffolded(folder);
  s.wire = read_wired(folder);
  s.commit = read_committed(folder);
  s.survey = read_adoption_survey(folder);
  s.verify = read_verified(folder);
  s.cancelled = read_cancelled(folder);
  // A run at work has its own interrupted note on disk, which would read as a run cut short, so
  // these two records are looked at only when nothing is running.
  if (!s.running) {
    s.interrupted = read_record<Cancelled>(folder, "interrupted");
    s.failed = read_failed(folder);
  }
  if (s.survey) {
    // Without a registry, or when the session is no longer known, the survey counts as not live.
    // Without a survey record survey_live stays unset.
    std::optional<Session> session;
    if (reach.sessions) session = find_session(*reach.sessions, s.survey->session);
    s.survey_live = session && session->live;
    s.survey_written = survey_written(*s.survey);
  }
  if (!find_kit_engine()) s.problem = "The IDE cannot adopt the kit here. " + std::string(k_engine_missing_message);

  const std::string current = s.running.value_or("");
  const auto stopped_here = [&](std::string_view id) {
    return (s.cancelled && s.cancelled->stage == id) || (s.interrupted && s.interrupted->stage == id);
  };
  // The order of the tests is the rule: running beats done, done beats stopped, and stopped beats
  // failed. A cancelled record naming wire thus shows “stopped” for wire, while a scaffold already
  // recorded stays “done”.
  const auto plain_state = [&](std::string_view id, bool done) -> std::string {
    if (current == id) return "running";
    if (done) return "done";
    if (stopped_here(id)) return "stopped";
    if (s.failed && s.failed->stage == id) return "failed";
    return "waiting";
  };
  for (const StageRow& row : k_stage_rows) {
    AdoptionStage stage{std::string(row.id), std::string(row.plain), "waiting", std::nullopt};
    const std::string_view id = row.id;
    if (id == "scan") {
      stage.state = plain_state(id, s.scan.has_value());
      if (s.scan) {
        std::string languages;
        // Names at most the first three languages in the scan's order, giving text such as “12
        // files; C++, Python”.
        for (std::size_t i = 0; i < s.scan->languages.size() && i < 3; ++i)
          languages += (i ? ", " : "") + s.scan->languages[i].name;
        stage.detail = std::to_string(s.scan->files) + " files; " + languages;
      }
    } else if (id == "plan") {
      stage.state = plain_state(id, s.plan.has_value());
      if (s.plan)
        stage.detail = std::to_string(s.plan->adds.size()) + " files to add, " +
                       std::to_string(s.plan->changes.size()) + " of yours changed";
    } else if (id == "scaffold") {
      stage.state = plain_state(id, s.scaffold.has_value());
      if (s.scaffold) stage.detail = std::to_string(s.scaffold->added.size()) + " added";
    } else if (id == "wire") {
      // The record is looked at before the running stage here. A recorded refusal is a finished
      // stage, shown as skipped and not as waiting.
      if (s.wire) {
        stage.state = s.wire->consented ? "done" : "skipped";
        stage.detail = s.wire->consented ? std::to_string(s.wire->wrote.size()) + " agent file(s) carry the brain"
                                         : "you chose not to, this time";
      } else {
        stage.state = plain_state(id, false);
      }
    } else if (id == "commit") {
      // A record without a commit id means the files were deliberately left uncommitted, and its
      // sentence becomes the detail. With no record, a finished scaffold in a folder without git,
      // or without a scan, also reads as skipped.
      if (s.commit) {
        stage.state = s.commit->commit ? "done" : "skipped";
        stage.detail = s.commit->commit ? "committed as " + *s.commit->commit : s.commit->uncommitted.value_or("");
      } else if (s.scaffold && (!s.scan || !s.scan->git)) {
        stage.state = "skipped";
        stage.detail = "a folder without history: nothing to commit to";
      } else {
        stage.state = plain_state(id, false);
      }
    } else if (id == "survey") {
      if (s.survey) {
        stage.state = s.survey_live.value_or(false) ? "running" : "done";
        stage.detail =
            s.survey->label + " — " + std::to_string(s.survey_written.size()) + " brain file(s) written so far";
      }
    } else {
      // A clean check still waits while it is not finished, as when placeholders remain. An
      // unchecked one waits if placeholders are left and is skipped if none are. Other severities,
      // a mere note included, read as failed.
      if (s.verify) {
        const Verified& v = *s.verify;
        if (v.finished)
          stage.state = "done";
        else if (v.severity == "unchecked")
          stage.state = v.placeholders.empty() ? "skipped" : "waiting";
        else if (v.severity == "clean")
          stage.state = "waiting";
        else
          stage.state = "failed";
        stage.detail = v.summary;
      } else {
        stage.state = plain_state(id, false);
      }
      // Tested last so that a run checking again shows as running and not with the state of the
      // earlier check, whose record may still be there.
      if (current == "verify") stage.state = "running";
    }
    s.stages.push_back(std::move(stage));
  }

  std::error_code ec;
  // The error code form answers false for a folder that cannot be read instead of throwing.
  s.has_brain = std::filesystem::is_directory(repository / ".ai", ec);
  const std::string in_place =
      "Zuv izive is in place. Read .ai/CURRENT-REALITY.md for what the survey found, and the first useful next step "
      "it named.";
  const std::string land =
      "Land the survey's work when you have read it, then Check the brain: it is finished when the check passes and "
      "no placeholder is left.";
  // The first match wins, so the order matters: a run at work hides everything else, a missing
  // engine comes before the offer to resume, and a stopped run comes before the plan and scaffold
  // hints. After a cancel in wire, for example, the scaffold record exists, yet the sentence is
  // about resuming and not about the survey.
  if (s.running)
    s.next = "Working — you can cancel it, and resume later from where it stopped.";
  else if (s.problem)
    s.next = "Fix what is said above first.";
  else if (s.cancelled || s.interrupted)
    s.next = "Stopped. Resume carries on from the last finished step; nothing is added twice.";
  else if (!s.plan)
    s.next = "Look at the repository: free, and nothing is written.";
  else if (!s.scaffold)
    s.next = "Read the plan, then Start — or Not now, which changes nothing.";
  else if (!s.survey)
    s.next =
        "Start the survey when you are ready: your own agent maps the repository into the brain, at the cost shown.";
  else if (s.survey_live.value_or(false))
    s.next = "The survey is working in its own copy. What it writes reaches the repository only when you land it.";
  else if (!s.verify)
    s.next = land;
  else if (s.verify->severity == "unchecked" && s.verify->placeholders.empty())
    s.next = "Zuv izive is in place. " + s.verify->summary +
             " Read .ai/CURRENT-REALITY.md for what the survey found, and the first useful next step it named.";
  else if (s.verify->finished)
    s.next = in_place;
  else
    s.next = land;

  s.path = text::path_text(repository);
  s.name = repository_name_of(repository);
  s.folder = text::path_text(folder);
  return s;
}

}  // namespace morvik::ide
