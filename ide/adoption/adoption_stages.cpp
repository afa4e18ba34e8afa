/*
 * Takes a repository through adopting the kit in stages: scaffold, wire, commit, then verify. The
 * first three each look in the run's folder for their own stored record and return it if it is
 * there, so a repeated run picks up after the last stage that finished; verification runs anew on
 * every call. Scaffolding and wiring call the kit engine and turn its envelope into records. In a
 * git checkout they also leave two sets of file prints, one from before the kit wrote and one from
 * after. The commit compares both sets with the files as they stand, to tell adoption's work from
 * the person's. Cancellation and failed record writes come back as the error side of the expected
 * value.
 */
#include "ide/adoption/adoption_stages.hpp"

#include <algorithm>
#include <set>

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/text/join.hpp"
#include "ide/adoption/repository_scan.hpp"
#include "ide/git/git.hpp"
#include "ide/git/proof_run.hpp"
#include "ide/git/repository_commits.hpp"
#include "ide/kit_cli/engine_runner.hpp"

namespace morvik::ide {

using json::defaulted;
using json::optional;

// The codec is a function-local static, built on the first call and shared by later ones, so the
// reference returned stays valid. The codecs below work the same way.
const json::Record<InitChange>& json_codec(json::Tag<InitChange>) {
  static const auto codec = json::record<InitChange>("InitChange")
                                .field("path", &InitChange::path, defaulted)
                                .field("what", &InitChange::what, defaulted);
  return codec;
}

// The refusal is optional, not defaulted, so a row without one stays distinct; fold_init_rows then
// reports the target alone.
const json::Record<InitRow>& json_codec(json::Tag<InitRow>) {
  static const auto codec = json::record<InitRow>("InitRow")
                                .field("target", &InitRow::target, defaulted)
                                .field("change", &InitRow::change, defaulted)
                                .field("writeClass", &InitRow::write_class, defaulted)
                                .field("refusal", &InitRow::refusal, optional);
  return codec;
}

const json::Record<InitWiring>& json_codec(json::Tag<InitWiring>) {
  static const auto codec = json::record<InitWiring>("InitWiring")
                                .field("added", &InitWiring::added, defaulted)
                                .field("refused", &InitWiring::refused, optional | json::lenient);
  return codec;
}

// A result can describe its work as finished lists (adds, changes, refused) or as rows plus
// wiring. The codec accepts both, and fold_init_rows turns the second form into the first.
const json::Record<InitResult>& json_codec(json::Tag<InitResult>) {
  static const auto codec = json::record<InitResult>("InitResult")
                                .field("kitVersion", &InitResult::kit_version, optional)
                                .field("reinstall", &InitResult::reinstall, defaulted)
                                .field("adds", &InitResult::adds, defaulted)
                                .field("changes", &InitResult::changes, defaulted)
                                .field("refused", &InitResult::refused, defaulted)
                                .field("said", &InitResult::said, defaulted)
                                .field("rows", &InitResult::rows, defaulted)
                                .field("wiring", &InitResult::wiring, optional)
                                .field("text", &InitResult::text, defaulted);
  return codec;
}

const json::Record<SurfacePlan>& json_codec(json::Tag<SurfacePlan>) {
  static const auto codec = json::record<SurfacePlan>("SurfacePlan")
                                .field("tool", &SurfacePlan::tool, defaulted)
                                .field("path", &SurfacePlan::path, defaulted)
                                .field("label", &SurfacePlan::label, defaulted)
                                .field("action", &SurfacePlan::action, defaulted);
  return codec;
}

const json::Record<AdoptResult>& json_codec(json::Tag<AdoptResult>) {
  static const auto codec = json::record<AdoptResult>("AdoptResult")
                                .field("entries", &AdoptResult::entries, defaulted)
                                .field("willWrite", &AdoptResult::will_write, defaulted);
  return codec;
}

std::optional<InitResult> read_init_result(const Envelope& envelope) {
  return read_engine_result<InitResult>(envelope);
}

std::optional<AdoptResult> read_adopt_result(const Envelope& envelope) {
  return read_engine_result<AdoptResult>(envelope);
}

// Turns per-file rows into the adds, changes and refused lists that the scaffold stage reads.
// Planned and done words count alike: a row for "a.md" marked "would-create" or "created" puts
// "a.md" in adds. A row with any other change word is dropped. The input is taken by value, so the
// caller's copy changes only if it assigns the result back.
InitResult fold_init_rows(InitResult result) {
  // Without rows the result passes through untouched, wiring included, so lists that are already
  // filled are not added to.
  if (result.rows.empty()) return result;
  for (InitRow& row : result.rows) {
    if (row.change == "created" || row.change == "would-create") {
      result.adds.push_back(row.target);
    } else if (row.change == "updated" || row.change == "would-update") {
      result.changes.push_back({row.target, "the kit's own fields (" + row.write_class + ")"});
    } else if (row.change == "refused" || row.change == "failed") {
      // An absent or empty refusal would leave a dangling colon, so the target then stands alone.
      result.refused.push_back(row.refusal && !row.refusal->empty() ? row.target + ": " + *row.refusal : row.target);
    }
  }
  result.rows.clear();
  // This runs after the rows are folded because it looks for package.json among the changes. If a
  // row already reported that file, no second entry is added; otherwise added scripts "x" and "y"
  // give one change reading "the kit's scripts added: x, y".
  if (result.wiring && !result.wiring->added.empty() &&
      std::ranges::none_of(result.changes, [](const InitChange& c) { return c.path == "package.json"; }))
    result.changes.push_back({"package.json", "the kit's scripts added: " + text::join(result.wiring->added, ", ")});
  if (result.wiring && result.wiring->refused && !result.wiring->refused->empty())
    result.refused.push_back(*result.wiring->refused);
  result.wiring.reset();
  return result;
}

// Returns the reason adoption must wait, or nullopt when nothing stands in the way. The first
// reason found wins: a proof run, then a git operation, then sessions working in the checkout.
std::optional<std::string> adoption_blocker(const std::filesystem::path& repository,
                                            const std::vector<std::string>& session_names) {
  if (auto proof = proof_run_in_flight(repository)) return proof;
  if (auto operation = git_operation_in_progress(repository))
    return *operation + " is under way in this checkout; adopt the kit when it has finished.";
  if (session_names.empty()) return std::nullopt;
  return text::join(session_names, ", ") +
         " works in this checkout itself; adopt the kit when it has stopped, so only one writes here at a time.";
}

// Maps each path git reports as changed to a print of its present content. Nullopt means git gave
// no list, which differs from an empty map, where git reported no changes.
std::optional<FilePrints> changed_file_prints(const std::filesystem::path& repository) {
  auto paths = git_changed_paths(repository);
  if (!paths) return std::nullopt;
  FilePrints prints;
  for (const std::string& path : *paths) prints[path] = file_print(repository, path);
  return prints;
}

// Decides by path alone whether a changed file may be adoption's. The two directories match by
// prefix, everything else by exact text, so "docs/package.json" counts only if it is in wrote. The
// entries of wrote therefore need the same form as git's paths, which is why the wire stage passes
// them through slash_paths.
bool belongs_to_adoption(const std::vector<std::string>& wrote, std::string_view path) {
  if (path.starts_with(".ai/") || path.starts_with("tools/brain/") || path == "package.json" || path == "AGENTS.md")
    return true;
  return std::ranges::find(wrote, path) != wrote.end();
}

namespace {

std::string repository_text(const std::filesystem::path& repository) { return repository.string(); }

bool outcome_refuses(EngineOutcome outcome) {
  return outcome == EngineOutcome::Blocking || outcome == EngineOutcome::CouldNotRun ||
         outcome == EngineOutcome::Unchecked;
}

// Cancellation is told by the error kind, not by the outcome, so callers test it before they look
// at the outcome; otherwise a cancelled run could be reported as a refusal by the kit.
bool was_cancelled(const Envelope& envelope) { return envelope.error && envelope.error->kind == k_cancelled; }

}  // namespace

// Has the kit plant its files and records what it added and changed. The stored record is looked
// up before the blocker, so a finished scaffold is returned even while something else works in the
// checkout.
std::expected<Scaffolded, std::string> scaffold_stage(const AdoptionRun& run, const Scan& scan) {
  if (auto stored = read_scaffolded(run.folder)) return *stored;
  if (auto reason = adoption_blocker(run.repository, run.session_names))
    return std::unexpected("Nothing was written: " + *reason);
  run.enter("scaffold");
  if (cancel_requested(run.handles)) return std::unexpected(std::string(k_cancelled));
  if (scan.git) {
    // An earlier attempt that stopped before its record keeps its snapshot: the files the kit
    // planted then are adoption's own, not the person's.
    if (!read_prints(run.folder, "before")) {
      // The snapshot must be on disk before the engine runs. Taken later, it would list the kit's
      // new files as changes that were there before adoption.
      auto prints = changed_file_prints(run.repository).value_or(FilePrints{});
      if (auto written = write_record_text(run.folder, "before", prints_file_text(prints)); !written)
        return std::unexpected(written.error());
    }
  }
  run.note("Adding the brain's files, from the IDE's own copy of the kit.");
  const Envelope envelope =
      run_kit_engine(repository_text(run.repository), kit_request::KitSetup{.step = kit_request::KitSetupStep::Init},
                     [&] { return cancel_requested(run.handles); });
  if (was_cancelled(envelope)) return std::unexpected(std::string(k_cancelled));
  InitResult result;
  if (envelope.outcome != EngineOutcome::CouldNotRun)
    if (auto read = read_init_result(envelope)) result = std::move(*read);
  // The path lists below are read from adds and changes, so the rows have to be folded first. If
  // the engine could not run, the result is still empty and folding leaves it so.
  result = fold_init_rows(std::move(result));
  std::vector<std::string> added = slash_paths(result.adds);
  std::vector<std::string> changed;
  for (const InitChange& change : result.changes) changed.push_back(change.path);
  changed = slash_paths(std::move(changed));
  // A refusal returns before the record is written, so the next attempt runs the engine again,
  // while the snapshot taken above is kept. The count in the message comes from the adds the kit
  // reported before it stopped.
  if (outcome_refuses(envelope.outcome)) {
    const std::string text = result.said.empty() ? kit_envelope_text(envelope) : result.said.front();
    run.note("The kit refused to scaffold: " + text);
    return std::unexpected("The kit refused to scaffold, and wrote " + std::to_string(added.size()) +
                           " file(s) before it did: " + text);
  }
  // Storing this record is what marks the stage as done.
  Scaffolded record{.at = now_secs(),
                    .kit_version = result.kit_version,
                    .added = std::move(added),
                    .changed = std::move(changed),
                    .exit = envelope.exit,
                    .said = result.said};
  if (auto written = write_record(run.folder, "scaffold", record); !written) return std::unexpected(written.error());
  std::string merged;
  if (!record.changed.empty()) merged = " and merged the kit's scripts into " + text::join(record.changed, ", ");
  run.note("Added " + std::to_string(record.added.size()) + " brain file(s)" + merged + ".");
  return record;
}

// Connects the agents' files to the brain if the person consented. Without consent the engine is
// not called, but the prints and the record are still written, because the commit needs the prints
// for the scaffolded files too.
std::expected<Wired, std::string> wire_stage(const AdoptionRun& run, const Scan& scan) {
  if (auto stored = read_wired(run.folder)) return *stored;
  run.enter("wire");
  if (cancel_requested(run.handles)) return std::unexpected(std::string(k_cancelled));
  Wired record{.at = now_secs(), .consented = run.consent, .wrote = {}, .exit = 0, .said = std::nullopt};
  if (run.consent) {
    run.note(
        "Connecting your agents to the brain: a marked block in each of their files, nothing else of yours touched.");
    const Envelope envelope = run_kit_engine(repository_text(run.repository),
                                             kit_request::KitSetup{.step = kit_request::KitSetupStep::AdoptApply},
                                             [&] { return cancel_requested(run.handles); });
    if (was_cancelled(envelope)) return std::unexpected(std::string(k_cancelled));
    std::optional<AdoptResult> plan;
    if (envelope.outcome != EngineOutcome::CouldNotRun) plan = read_adopt_result(envelope);
    // The time set above was taken before the engine ran; this moves it to when the engine
    // returned.
    record.at = now_secs();
    if (plan) record.wrote = slash_paths(plan->will_write);
    record.exit = envelope.exit;
    // Unlike a scaffold refusal, an unfinished wiring does not fail the stage. The kit's words are
    // kept in said, and the run goes on with whatever was written.
    if (envelope.outcome != EngineOutcome::Clean && envelope.outcome != EngineOutcome::Note)
      record.said = kit_envelope_text(envelope);
  }
  // What adoption has written, as it stands now: the commit takes only these, and only unchanged.
  if (scan.git) {
    // The prints are written before the stage's record. In the other order, a stop between the two
    // would leave a record that makes the next run return early, with no prints for the commit to
    // compare.
    FilePrints after;
    if (auto changed = changed_file_prints(run.repository))
      for (auto& [path, print] : *changed)
        if (belongs_to_adoption(record.wrote, path)) after[path] = print;
    if (auto written = write_record_text(run.folder, "after", prints_file_text(after)); !written)
      return std::unexpected(written.error());
  }
  if (auto written = write_record(run.folder, "wire", record); !written) return std::unexpected(written.error());
  if (run.consent) {
    if (!record.said)
      run.note("Connected: " +
               (record.wrote.empty() ? std::string("every agent file already carried the brain")
                                     : text::join(record.wrote, ", ")) +
               ".");
    else
      run.note("Connecting the agents did not finish: " + *record.said);
  }
  return record;
}

// Commits adoption's files, or says why not; each way out sets either commit or uncommitted. Say
// before holds a at print 1 and after holds b at print 3. If a is still at 1, it is skipped as the
// person's. If b is at 3, it is committed; if b is at 4, nothing is committed. A changed path c
// that is missing from after is skipped. Where before or after is nullopt, its comparison is left
// out.
Committed commit_adoption_files(const std::filesystem::path& repository, const std::optional<FilePrints>& before,
                                const std::optional<FilePrints>& after,
                                const std::function<bool(std::string_view)>& belongs, const std::string& message) {
  Committed record{.at = now_secs(), .written = {}, .commit = std::nullopt, .uncommitted = std::nullopt};
  const auto changed = git_changed_paths(repository).value_or(std::vector<std::string>{});
  std::vector<std::string> kept;
  std::vector<std::string> changed_since;  // adoption's files the person changed after adoption wrote them
  std::set<std::string> seen;
  for (const std::string& path : changed) {
    // The insert doubles as the duplicate test, so a path listed twice is handled once.
    if (!belongs(path) || !seen.insert(path).second) continue;
    const auto now = file_print(repository, path);
    if (before) {
      const auto was = before->find(path);
      if (was != before->end() && was->second == now) continue;  // the person's change, untouched
    }
    if (after) {
      const auto wrote = after->find(path);
      if (wrote == after->end()) continue;  // not written by adoption: the person's, left alone
      // The path still goes into kept below, so the record lists it as written even though this
      // stops the commit.
      if (wrote->second != now) changed_since.push_back(path);
    }
    kept.push_back(path);
  }
  if (kept.empty()) {
    record.uncommitted = "git sees nothing new to commit.";
    return record;
  }
  // Set before the checks that follow, so the record names adoption's files even when they stay
  // uncommitted.
  record.written = kept;
  // A kept path that is also in before has a different print by now, since equal ones were skipped
  // above. Its content mixes earlier edits with adoption's, and a commit takes whole files, so one
  // such path holds back the entire commit.
  std::vector<std::string> theirs;
  if (before)
    for (const std::string& path : kept)
      if (before->contains(path)) theirs.push_back(path);
  if (!theirs.empty()) {
    record.uncommitted = text::join(theirs, ", ") +
                         " already had uncommitted changes of yours, so committing would carry them too. Adoption's "
                         "files are in the checkout, uncommitted, and nothing else was touched.";
    return record;
  }
  if (!changed_since.empty()) {
    record.uncommitted = text::join(changed_since, ", ") +
                         " changed after adoption wrote them, so committing would carry your changes too. "
                         "Adoption's files are in the checkout, uncommitted, and nothing else was touched.";
    return record;
  }
  // Proof runs and git operations are looked for again here: the scaffold stage checked before the
  // engine ran, or not at all if its record was already stored, and either may have begun since.
  if (auto proof = proof_run_in_flight(repository)) {
    record.uncommitted = "The files are written and left uncommitted. " + *proof;
    return record;
  }
  if (auto operation = git_operation_in_progress(repository)) {
    record.uncommitted = "The files are written and left uncommitted. " + *operation +
                         " is under way in this checkout; adopt the kit when it has finished.";
    return record;
  }
  // With -q, symbolic-ref fails quietly when HEAD points straight at a commit instead of a branch.
  // On a new branch with no commits yet it still gives the name, so a first commit can go ahead.
  auto branch = run_git(repository, {"symbolic-ref", "--short", "-q", "HEAD"});
  if (!branch || branch->empty()) {
    record.uncommitted =
        "This checkout is not on a branch, where a commit could be lost, so adoption's files are left uncommitted.";
    return record;
  }
  auto commit = commit_files(repository, kept, message);
  if (commit)
    record.commit = *commit;
  else
    record.uncommitted = "The files are written, but git did not commit them: " + commit.error();
  return record;
}

// Builds the message, hands both sets of prints to commit_adoption_files and stores the outcome.
// Leaving the files uncommitted is a normal result, not an error, and it is stored like a commit,
// so later runs return that same answer.
std::expected<Committed, std::string> commit_stage(const AdoptionRun& run, const Scaffolded& scaffolded,
                                                   const Wired& wired) {
  if (auto stored = read_committed(run.folder)) return *stored;
  run.enter("commit");
  if (cancel_requested(run.handles)) return std::unexpected(std::string(k_cancelled));
  std::string message = "Adopt the Morvik kit";
  if (scaffolded.kit_version) message += " (" + *scaffolded.kit_version + ")";
  message +=
      "\n\nScaffolded from the Morvik IDE's own copy of the kit, on the person's tap. This commit carries only the "
      "files adoption wrote.";
  const auto before = read_prints(run.folder, "before");
  const auto after = read_prints(run.folder, "after");
  // The test for belonging uses the wired record's list, so agent files outside the kit's own
  // directories are taken in only if the wire stage reported them.
  Committed record = commit_adoption_files(
      run.repository, before, after, [&](std::string_view path) { return belongs_to_adoption(wired.wrote, path); },
      message);
  if (auto written = write_record(run.folder, "commit", record); !written) return std::unexpected(written.error());
  if (record.commit)
    run.note("Committed exactly the " + std::to_string(record.written.size()) + " file(s) adoption wrote, as " +
             *record.commit + ".");
  else
    run.note("Not committed: " + record.uncommitted.value_or(""));
  return record;
}

namespace {

// Brain documents are small; one far larger is not looked into.
constexpr std::uint64_t k_document_limit = 16ull << 20;

// Lists the brain documents that still hold the template marker, plus the example domain directory
// if it exists. A document that yields no bytes is left out of the list, not reported as
// unfinished.
std::vector<std::string> placeholders_left(const std::filesystem::path& repository) {
  std::vector<std::string> left;
  for (const char* path :
       {".ai/PROJECT-BRAIN.md", ".ai/CURRENT-REALITY.md", ".ai/DECISIONS-LEDGER.md", ".ai/EXECUTION-QUEUE.md"}) {
    const auto bytes = read_repository_file(repository, path, k_document_limit);
    if (bytes && bytes->find("(replace me)") != std::string::npos) left.emplace_back(path);
  }
  std::error_code ec;
  // The error_code overload returns false for a missing directory or a failed lookup instead of
  // throwing.
  if (std::filesystem::is_directory(repository / ".ai" / "domains" / "example", ec))
    left.emplace_back(".ai/domains/example/");
  return left;
}

}  // namespace

// Runs the kit's check and records how complete the brain is. Findings from the check are part of
// a successful result; only cancellation or a failed record write gives an error. Without handles
// the check cannot be cancelled from here.
std::expected<Verified, std::string> verify_adoption(const std::filesystem::path& repository,
                                                     const std::filesystem::path& folder,
                                                     const std::optional<AdoptionHandles>& handles,
                                                     const std::function<void(std::string_view)>& note) {
  const std::vector<std::string> placeholders = placeholders_left(repository);
  note("Checking the brain with the kit's own guards.");
  const Envelope envelope = run_kit_engine(repository_text(repository), kit_request::Check{},
                                           [&] { return handles && cancel_requested(*handles); });
  if (was_cancelled(envelope)) return std::unexpected(std::string(k_cancelled));
  // An envelope that does not parse gives empty lists, and the summary then falls back to the
  // envelope's own text.
  const CheckResult lists = deserialize_check_result(envelope).value_or(CheckResult{});
  Verified record{.at = now_secs(),
                  .severity = std::string(outcome_word(envelope.outcome)),
                  .exit = envelope.exit,
                  .placeholders = placeholders,
                  .finished = false,
                  .summary = {}};
  if (envelope.outcome != EngineOutcome::Clean) {
    // The summary carries one finding: the first blocking one, else the first that needs
    // attention, else the envelope's text.
    const std::string text = !lists.blocking.empty()    ? lists.blocking.front()
                             : !lists.attention.empty() ? lists.attention.front()
                                                        : kit_envelope_text(envelope);
    record.summary = "brain:check says " + record.severity + ": " + text;
  } else if (placeholders.empty()) {
    record.summary = "brain:check passes, and nothing is left as a placeholder.";
    // The one place finished becomes true: the outcome must be Clean and no placeholder may
    // remain. A clean check with one placeholder left reads "still holds" and stays unfinished;
    // with two it reads "still hold".
    record.finished = true;
  } else {
    record.summary = "brain:check passes, but " + text::join(placeholders, ", ") + " still hold" +
                     (placeholders.size() == 1 ? "s" : "") + " placeholders: not finished — the survey fills them.";
  }
  if (auto written = write_record(folder, "verify", record); !written) return std::unexpected(written.error());
  note(record.summary);
  return record;
}

}  // namespace morvik::ide
