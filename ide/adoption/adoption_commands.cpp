/*
 * Takes a repository through adoption by running the kit's engine on it, keeping what the stages
 * yield as records in a state folder and reading the state back as the answer. Preparing stores a
 * scan and a plan, checking runs the verification, and connecting lets the engine write to the
 * agents' files and then commits the result. The path commands added at the end fetch the shared
 * AdoptionReach and work on the repository that require_known_repository returns. Verification is
 * entered in a locked map of adoptions at work, which is where a cancel finds the flag to set.
 */
#include "ide/adoption/adoption_commands.hpp"

#include <algorithm>

#include "common/clock.hpp"
#include "common/fs/file_kind.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/join.hpp"
#include "common/text/utf8.hpp"
#include "ide/adoption/adoption_folder.hpp"
#include "ide/adoption/adoption_stages.hpp"
#include "ide/adoption/adoption_survey.hpp"
#include "ide/adoption/kit_state.hpp"
#include "ide/adoption/repository_scan.hpp"
#include "ide/command/registry.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/git.hpp"
#include "ide/kit/kit_paths.hpp"
#include "ide/kit_cli/engine_runner.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_unavailable = "the program's state is unavailable";

struct PathArgs {
  std::string path;
};
const json::Record<PathArgs>& json_codec(json::Tag<PathArgs>) {
  static const auto codec = json::record<PathArgs>("AdoptionPathArgs").field("path", &PathArgs::path);
  return codec;
}

// Only `path` is required: without `wire` it is false, and without `inbox` there is no card to
// answer.
struct StartArgs {
  std::string path;
  bool wire = false;
  std::optional<std::string> inbox;
};
const json::Record<StartArgs>& json_codec(json::Tag<StartArgs>) {
  static const auto codec = json::record<StartArgs>("AdoptionStartArgs")
                                .field("path", &StartArgs::path)
                                .field("wire", &StartArgs::wire, json::defaulted)
                                .field("inbox", &StartArgs::inbox, json::optional);
  return codec;
}

struct NoArgs {};
const json::Record<NoArgs>& json_codec(json::Tag<NoArgs>) {
  static const auto codec = json::record<NoArgs>("KitStateArgs");
  return codec;
}

// May be null, so each command that uses it tests the result first and answers with k_unavailable.
std::shared_ptr<AdoptionReach> reach_of(CommandContext& ctx) { return ctx.state<AdoptionReach>(); }

}  // namespace

// Runs the engine's adopt step and keeps the entries it would really write, those whose path is
// also in `will_write`. With entries for A and B and only A in that list, just A comes back.
// `need_ledger` makes the decisions record a precondition: connecting and its preview ask for it,
// preparing does not.
std::expected<std::vector<PlanSurface>, std::string> adopt_preview(const std::filesystem::path& repository,
                                                                   bool need_ledger) {
  if (need_ledger && !fs::is_file(repository / ".ai" / "DECISIONS-LEDGER.md"))
    return std::unexpected(text::path_text(repository) +
                           " keeps no decisions record yet, so there is nothing for its agents to read.");
  const Envelope envelope =
      run_kit_engine(repository.string(), kit_request::KitSetup{.step = kit_request::KitSetupStep::Adopt}, {});
  const auto plan = read_adopt_result(envelope);
  // Two things are needed: a plan that can be read and an outcome other than CouldNotRun.
  if (!plan || envelope.outcome == EngineOutcome::CouldNotRun)
    return std::unexpected("The kit's adopt preview gave no plan: " + kit_envelope_text(envelope));
  const std::vector<std::string> will_write = slash_paths(plan->will_write);
  std::vector<PlanSurface> surfaces;
  for (const SurfacePlan& entry : plan->entries) {
    // Brought to the same form as `will_write`, because the search below compares exact text.
    const std::string path = slash_paths({entry.path}).front();
    if (std::ranges::find(will_write, path) == will_write.end()) continue;
    // The last value tells whether the file is there already, which separates changing a file from
    // creating one.
    surfaces.push_back({path, entry.label, entry.action, fs::is_file(repository / path)});
  }
  return surfaces;
}

// Stores "about" and "scan" before the engine is asked and "plan" at the very end, so a failure in
// between leaves the first two renewed without a new plan. A record that cannot be written ends
// the work at once. The answer is read back through read_adoption_state, not put together from the
// local values.
std::expected<AdoptionState, std::string> prepare_adoption(const AdoptionReach& reach, std::string_view path) {
  auto repository = require_known_repository(reach, path);
  if (!repository) return std::unexpected(repository.error());
  const auto folder = adoption_state_path(reach.data_folder, *repository);
  // Comes before the first write, so preparing does not replace the records of an adoption found
  // at work.
  if (adoption_in_progress(folder)) return std::unexpected(std::string("Adoption is already at work here."));
  auto scan = scan_repository(*repository);
  if (!scan) return std::unexpected(scan.error());
  if (auto written = write_record(folder, "about", AdoptionAbout{text::path_text(*repository), scan->name}); !written)
    return std::unexpected(written.error());
  if (auto written = write_record(folder, "scan", *scan); !written) return std::unexpected(written.error());

  const Envelope envelope =
      run_kit_engine(repository->string(), kit_request::KitSetup{.step = kit_request::KitSetupStep::InitDryRun}, {});
  // Only CouldNotRun ends here. A Blocking outcome still makes a plan, one that carries the
  // refusals and the engine's exit value.
  if (envelope.outcome == EngineOutcome::CouldNotRun)
    return std::unexpected("The kit could not work out what adopting would add: " + kit_envelope_text(envelope));
  // A result that cannot be read counts as an empty one, so the plan then lists no additions or
  // changes.
  const InitResult init = fold_init_rows(read_init_result(envelope).value_or(InitResult{}));
  AdoptionPlan plan;
  plan.kit_version = init.kit_version;
  plan.reinstall = init.reinstall;
  plan.adds = slash_paths(init.adds);
  for (const InitChange& change : init.changes)
    plan.changes.push_back({slash_paths({change.path}).front(), change.what});
  plan.refused = init.refused;
  plan.said = init.said;
  plan.exit = envelope.exit;
  if (envelope.outcome == EngineOutcome::Blocking) {
    // A blocked plan skips the preview and keeps `surfaces` empty. When the kit gave no words of
    // its own, the envelope's text is used, so the plan still says something about why.
    if (plan.said.empty()) plan.said.push_back(kit_envelope_text(envelope));
  } else {
    // A repository that has no brain yet has no decisions record either: the preview of what
    // connecting would touch is asked all the same, since that is what the plan shows.
    auto surfaces = adopt_preview(*repository, false);
    if (!surfaces) return std::unexpected(surfaces.error());
    plan.surfaces = std::move(*surfaces);
  }
  plan.estimate = make_estimate(*scan);
  if (auto written = write_record(folder, "plan", plan); !written) return std::unexpected(written.error());
  return read_adoption_state(reach, *repository);
}

// Enters the folder in the map of adoptions at work for as long as the verification runs. That
// lets adoption_cancel find the handles, and it turns away a second check of the same folder.
std::expected<AdoptionState, std::string> check_adoption(const AdoptionReach& reach, std::string_view path) {
  auto repository = require_known_repository(reach, path);
  if (!repository) return std::unexpected(repository.error());
  const auto folder = adoption_state_path(reach.data_folder, *repository);
  const AdoptionHandles handles = new_adoption_handles("verify");
  {
    // The search and the insert share one hold of the lock, so two checks cannot both find the
    // folder free. The block ends before the verification starts, so the map is not locked during
    // the long part and a cancel can still reach it.
    auto map = adoptions_at_work().lock();
    if (!map) return std::unexpected(std::string("adoption is unavailable"));
    for (const auto& [key, _] : **map)
      if (fs::same_path_key(key, folder.native()))
        return std::unexpected(std::string("Adoption is at work here; check when it has finished."));
    (void)insert_adoption_in_progress(**map, folder, handles);
  }
  auto verified = verify_adoption(*repository, folder, handles,
                                  [&](std::string_view line) { note_adoption_progress(reach, *repository, line); });
  {
    // The entry is taken out before the outcome is looked at. Returning the error first would
    // leave the folder marked as at work after a failed check.
    auto map = adoptions_at_work().lock();
    if (map) (void)remove_adoption_in_progress(**map, folder);
  }
  if (!verified) return std::unexpected(verified.error());
  return read_adoption_state(reach, *repository);
}

// Keeps a strict order: preview, blockers, prints of what is already changed, engine, record,
// commit, event. Up to the engine run a failure leaves the repository as it was; after it, files
// may have been written even though an error is returned.
std::expected<Committed, std::string> connect_agents(const AdoptionReach& reach, std::string_view path) {
  auto repository = require_known_repository(reach, path);
  if (!repository) return std::unexpected(repository.error());
  const std::string name = repository_name_of(*repository);
  const std::vector<std::string> names = sessions_in_checkout(reach, *repository);
  // The surfaces themselves are not used. The call stops the work early when there is no decisions
  // record or the engine gives no plan.
  if (auto preview = adopt_preview(*repository, true); !preview) return std::unexpected(preview.error());
  if (auto reason = adoption_blocker(*repository, names)) return std::unexpected("Nothing was written: " + *reason);
  // Only success or failure matters here, not the path git prints. Outside a work tree the prints
  // and the commit are both skipped.
  const bool history = run_git(*repository, {"rev-parse", "--show-toplevel"}).has_value();
  std::optional<FilePrints> before;
  // Has to come before the engine runs, or the engine's own changes would look as if they had been
  // there already.
  if (history) before = changed_file_prints(*repository);

  const Envelope envelope =
      run_kit_engine(repository->string(), kit_request::KitSetup{.step = kit_request::KitSetupStep::AdoptApply}, {});
  std::vector<std::string> written;
  // The list is read for failed outcomes too, so the error below can name the files. It comes from
  // the engine's plan, not from a look at the disk.
  if (envelope.outcome != EngineOutcome::CouldNotRun)
    if (auto plan = read_adopt_result(envelope)) written = slash_paths(plan->will_write);
  // Clean and Note count as finished. Anything else returns here, before the wire record, the
  // commit and the event.
  if (envelope.outcome != EngineOutcome::Clean && envelope.outcome != EngineOutcome::Note)
    return std::unexpected("Connecting the agents did not finish" +
                           (written.empty() ? std::string() : " (" + text::join(written, ", ") + " written)") + ": " +
                           kit_envelope_text(envelope));

  const auto folder = adoption_state_path(reach.data_folder, *repository);
  // Renews a wire record that exists already; a repository without one does not gain one here.
  if (read_wired(folder)) {
    const Wired wired{
        .at = now_secs(), .consented = true, .wrote = written, .exit = envelope.exit, .said = std::nullopt};
    if (auto stored = write_record(folder, "wire", wired); !stored) return std::unexpected(stored.error());
  }
  // Accepts the listed files and whatever lies under tools/brain/: "tools/brain/x" passes without
  // being listed, "README.md" only when it is.
  const auto passes = [&](std::string_view p) {
    return p.starts_with("tools/brain/") || std::ranges::find(written, p) != written.end();
  };
  // Stands as the answer for a folder without history; otherwise commit_adoption_files replaces it
  // whole.
  Committed committed{.at = now_secs(), .written = written, .commit = std::nullopt, .uncommitted = std::nullopt};
  if (history) {
    // What the engine left, as it stands now: an edit of the person's after this moment is not carried.
    std::optional<FilePrints> after;
    // `after` stays none when the prints cannot be taken. That differs from an empty map, which
    // means they were taken and no changed path passed.
    if (auto changed = changed_file_prints(*repository)) {
      after.emplace();
      for (auto& [changed_path, print] : *changed)
        if (passes(changed_path)) (*after)[changed_path] = print;
    }
    committed = commit_adoption_files(
        *repository, before, after, passes,
        "Connect the agents to the Morvik brain\n\nThe kit's marked block, added to the agents' files from the Morvik "
        "IDE's own copy of the kit, on the person's tap, so they read the project's decisions. This commit carries "
        "only the files it wrote.");
  } else {
    committed.uncommitted = "a folder without history: nothing to commit to";
  }
  // The work is done by now. The log, the person's name and the change callback are each used only
  // when set, and going without them does not alter the result.
  if (reach.events) {
    Event event;
    event.at = now_secs();
    event.kind = "adoption";
    event.repository = text::path_text(*repository);
    if (reach.person)
      if (std::string by = reach.person(); !by.empty()) event.by = std::move(by);
    // Three endings: the commit with its files, the reason there is none, or the plain sentence
    // when neither is known.
    if (committed.commit)
      event.summary = name + ": its agents read its decisions now: the kit's block is in " +
                      text::join(committed.written, ", ") + ", committed as " + *committed.commit + ".";
    else if (committed.uncommitted)
      event.summary = name + ": its agents read its decisions now; not committed: " + *committed.uncommitted;
    else
      event.summary = name + ": its agents read its decisions now.";
    record_event(*reach.events, event);
  }
  if (reach.projects_changed) reach.projects_changed();
  return committed;
}

void register_adoption_commands(CommandRegistry& commands) {
  register_survey_command(commands);
  commands.add("adoption_state",
               [](const PathArgs& a, CommandContext& ctx) -> std::expected<AdoptionState, std::string> {
                 auto reach = reach_of(ctx);
                 if (!reach) return std::unexpected(std::string(k_unavailable));
                 auto repository = require_known_repository(*reach, a.path);
                 if (!repository) return std::unexpected(repository.error());
                 return read_adoption_state(*reach, *repository);
               },
               {.work = Work::blocking});
  commands.add("adoption_prepare",
               [](const PathArgs& a, CommandContext& ctx) -> std::expected<AdoptionState, std::string> {
                 auto reach = reach_of(ctx);
                 if (!reach) return std::unexpected(std::string(k_unavailable));
                 return prepare_adoption(*reach, a.path);
               },
               {.work = Work::blocking, .stopped = "the plan"});
  commands.add("adoption_start",
               [](const StartArgs& a, CommandContext& ctx) -> std::expected<AdoptionState, std::string> {
                 auto reach = reach_of(ctx);
                 if (!reach) return std::unexpected(std::string(k_unavailable));
                 auto repository = require_known_repository(*reach, a.path);
                 if (!repository) return std::unexpected(repository.error());
                 // The card that proposed it is answered once every check has passed.
                 std::function<std::expected<void, std::string>(const std::string&)> answer;
                 // Without an inbox id the function stays empty, and start_adoption can tell that
                 // there is no card to answer.
                 if (a.inbox)
                   answer = [&](const std::string& text) -> std::expected<void, std::string> {
                     if (!reach->answer_card) return std::unexpected("There is no proposal " + *a.inbox + ".");
                     return reach->answer_card(*a.inbox, text);
                   };
                 // Takes the shared pointer itself where the other calls take a reference, so it
                 // is able to keep the reach alive beyond this command.
                 if (auto started = start_adoption(reach, *repository, a.wire, answer); !started)
                   return std::unexpected(started.error());
                 return read_adoption_state(*reach, *repository);
               },
               {.work = Work::blocking});
  // The one command added in this function without Work::blocking: it looks up the handles, sets a
  // flag and reads the state.
  commands.add("adoption_cancel",
               [](const PathArgs& a, CommandContext& ctx) -> std::expected<AdoptionState, std::string> {
                 auto reach = reach_of(ctx);
                 if (!reach) return std::unexpected(std::string(k_unavailable));
                 auto repository = require_known_repository(*reach, a.path);
                 if (!repository) return std::unexpected(repository.error());
                 auto handles = adoption_in_progress(adoption_state_path(reach->data_folder, *repository));
                 if (!handles) return std::unexpected(std::string("Nothing is at work here to stop."));
                 // A request, not an end: the work has to notice the flag by itself, so the state
                 // returned next may still show it running.
                 handles->stop->store(true);
                 return read_adoption_state(*reach, *repository);
               });
  commands.add("adoption_verify",
               [](const PathArgs& a, CommandContext& ctx) -> std::expected<AdoptionState, std::string> {
                 auto reach = reach_of(ctx);
                 if (!reach) return std::unexpected(std::string(k_unavailable));
                 return check_adoption(*reach, a.path);
               },
               {.work = Work::blocking, .stopped = "the check"});
  commands.add("adoption_connect_plan",
               [](const PathArgs& a, CommandContext& ctx) -> std::expected<std::vector<PlanSurface>, std::string> {
                 auto reach = reach_of(ctx);
                 if (!reach) return std::unexpected(std::string(k_unavailable));
                 auto repository = require_known_repository(*reach, a.path);
                 if (!repository) return std::unexpected(repository.error());
                 // The same preview that connect_agents starts with, so a missing decisions record
                 // is reported here in the same words.
                 return adopt_preview(*repository, true);
               },
               {.work = Work::blocking, .stopped = "the kit's preview"});
  commands.add("adoption_connect",
               [](const PathArgs& a, CommandContext& ctx) -> std::expected<Committed, std::string> {
                 auto reach = reach_of(ctx);
                 if (!reach) return std::unexpected(std::string(k_unavailable));
                 return connect_agents(*reach, a.path);
               },
               {.work = Work::blocking, .stopped = "connecting the agents"});
  commands.add("kit_state",
               [](const NoArgs&, CommandContext&) -> std::expected<KitState, std::string> {
                 // Either pointer may be null; it is then passed on as none, and the state is read
                 // without it.
                 const auto* log = kit_in_use_file();
                 const auto* kit = kit_folder();
                 return read_kit_state(log ? std::optional(*log) : std::nullopt,
                                       kit ? std::optional(*kit) : std::nullopt);
               },
               {.work = Work::blocking});
}

}  // namespace morvik::ide
