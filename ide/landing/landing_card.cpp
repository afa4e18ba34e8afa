/*
 * Serves the commands that plan, check and run landings, and lands a card's work on words the
 * person gave beforehand. Both ways of landing go through `run_landing`, and
 * `landing_outcome_summary` condenses the results: no summary means everything landed, while a
 * summary becomes the text for the card, the history and the session that raised the card. A
 * card's landing scope limits which sessions may land. The inbox and the callbacks may be unset in
 * the context, and the step that needs one is then left out.
 */
#include "ide/landing/landing_card.hpp"

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/unicode.hpp"
#include "ide/command/registry.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/changed_paths.hpp"
#include "ide/inbox/card_updates.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/landing/landing_steps.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

template <class T>
using Answer = std::expected<T, std::string>;

std::string person(LandingContext& landing) {
  return std::string(text::trim_white_space(person_name(landing.data_folder)));
}

void record(LandingContext& landing, Event event) {
  if (landing.events) record_event(*landing.events, event_with_by_if_set(std::move(event), person(landing)));
}

// A missing inbox and an unknown id give the same empty answer, so callers handle both as "no such
// card".
std::optional<Stored> card(LandingContext& landing, std::string_view id) {
  return landing.inbox ? find_inbox_card(*landing.inbox, id) : std::nullopt;
}

// The card's landing scope; none without an id or when the card names none.
Answer<std::optional<LandingScope>> card_landing_scope(LandingContext& landing, const std::optional<std::string>& id) {
  if (!id) return std::optional<LandingScope>{};
  auto found = card(landing, *id);
  if (!found) return std::unexpected("there is no card " + *id);
  // An empty scope sets no limit, and `check_sessions_in_card_plan` then lets any session through.
  // An unknown card is an error above instead, so a wrong id cannot widen what may land.
  return found->landing;
}

// Joins the files of all results in their order, keeping duplicates. A landing that failed as a
// whole has no results and so gives an empty list.
std::vector<std::string> their_files(const std::expected<std::vector<LandingResult>, std::string>& outcome) {
  std::vector<std::string> paths;
  if (outcome)
    for (const LandingResult& r : *outcome) paths.insert(paths.end(), r.their_files.begin(), r.their_files.end());
  return paths;
}

// Shared by `landing_land` and `landing_check`, so a check can be asked with the very arguments of
// the landing it precedes. `item` is a card's id, and a missing `aside` counts as false.
struct LandArgs {
  std::string project;
  std::vector<std::string> sessions;
  std::optional<std::string> item;
  std::optional<bool> aside;
};
const json::Record<LandArgs>& json_codec(json::Tag<LandArgs>) {
  using R = LandArgs;
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const auto codec = json::record<R>("LandArgs")
                                .field("project", &R::project)
                                .field("sessions", &R::sessions)
                                .field("item", &R::item, json::optional)
                                .field("aside", &R::aside, json::optional);
  return codec;
}

struct PlanArgs {
  std::string project;
  std::optional<std::string> item;
};
const json::Record<PlanArgs>& json_codec(json::Tag<PlanArgs>) {
  using R = PlanArgs;
  static const auto codec =
      json::record<R>("PlanArgs").field("project", &R::project).field("item", &R::item, json::optional);
  return codec;
}

// Unlike in `PlanArgs`, the card is required here, because an empty plan is reported on it.
struct CardPlanArgs {
  std::string project;
  std::string item;
};
const json::Record<CardPlanArgs>& json_codec(json::Tag<CardPlanArgs>) {
  using R = CardPlanArgs;
  static const auto codec = json::record<R>("CardPlanArgs").field("project", &R::project).field("item", &R::item);
  return codec;
}

Answer<std::vector<LandingResult>> landing_land(const LandArgs& a, CommandContext& ctx) {
  auto landing = ctx.state<LandingContext>();
  if (!landing) return std::unexpected(std::string(k_project_list_unavailable));
  // Read once before the landing, so the keep choice and the subject reported afterwards, also
  // from the catch below, come from the same reading of the card.
  const std::optional<Stored> found = a.item ? card(*landing, *a.item) : std::nullopt;
  std::expected<std::vector<LandingResult>, std::string> outcome;
  // A refusal becomes the outcome instead of returning at once, so that it reaches the card
  // through the report at the end.
  if (auto scoped = check_sessions_in_card_plan(*landing, a.project, a.sessions, a.item); !scoped) {
    outcome = std::unexpected(scoped.error());
  } else {
    try {
      outcome = run_landing(*landing, a.project, a.sessions,
                            {.keep = found && found->landing_keep, .aside = a.aside.value_or(false)});
    } catch (...) {
      // A landing that stopped unexpectedly is still told on its card and to the asking agent; the
      // command itself answers as every stopped command does.
      if (landing->sessions_changed) landing->sessions_changed();
      // The rethrow below skips the report at the end of the function, so the card has to be told
      // here.
      if (a.item)
        report_landing_stop_on_card(*landing, *a.item, found ? found->about : std::string(),
                                    "the landing stopped unexpectedly: " + runtime::current_panic_text(), {});
      throw;
    }
    if (outcome)
      for (const LandingResult& r : *outcome)
        if (r.problem) log_diagnostic_note("landing", "landing", *r.problem);
    if (landing->sessions_changed) landing->sessions_changed();
  }
  // There is no summary when everything landed, and the card is then left as it is. The caller
  // gets the full outcome either way.
  if (a.item)
    if (auto summary = landing_outcome_summary(outcome))
      report_landing_stop_on_card(*landing, *a.item, found ? found->about : std::string(), *summary,
                                  their_files(outcome), landing_outcome_session(outcome));
  return outcome;
}

Answer<std::vector<LandingPlanEntry>> landing_plan(const PlanArgs& a, CommandContext& ctx) {
  auto landing = ctx.state<LandingContext>();
  if (!landing) return std::unexpected(std::string(k_project_list_unavailable));
  auto scope = card_landing_scope(*landing, a.item);
  if (!scope) return std::unexpected(scope.error());
  return landable_work_for(*landing, a.project, *scope);
}

// Differs from `landing_plan` when nothing can land: the plan's notes are condensed into an error,
// which is also put on the card, so the reason remains there after the command has answered.
Answer<std::vector<LandingPlanEntry>> landing_card_plan(const CardPlanArgs& a, CommandContext& ctx) {
  auto landing = ctx.state<LandingContext>();
  if (!landing) return std::unexpected(std::string(k_project_list_unavailable));
  auto scope = card_landing_scope(*landing, a.item);
  if (!scope) return std::unexpected(scope.error());
  auto plan = landing_order_for(*landing, a.project, *scope);
  if (!plan) return std::unexpected(plan.error());
  if (!plan->entries.empty()) return std::move(plan->entries);
  const std::string summary = landing_failure_summary(plan->notes);
  report_landing_stop_on_card(*landing, a.item, a.project, summary, {});
  return std::unexpected(summary);
}

// A record of work the person's checkout would stop. Nothing is written to the history: only a
// landing that was tried is, and the check is asked each time the person looks at what would land.
LandingResult stopped_by_checkout(const LandingPlanEntry& entry, std::vector<std::string> files, std::string problem) {
  // `commit` stays unset, which is what makes `landing_outcome_summary` count this record as work
  // that did not land.
  LandingResult r{
      .session = entry.session, .repository = entry.repository, .branch = entry.branch, .checks = entry.checks};
  r.their_files = std::move(files);
  r.problem = std::move(problem);
  return r;
}

// Tells what in the person's checkout would stop the landing, without landing anything. Ignored
// files are checked for each entry, since they depend on its branch; uncommitted changes belong to
// the checkout and are checked once for each repository. If s1 and s2 share a repository where
// only a.txt is changed, the answer is one record, for s1, and with `aside` set it is none.
Answer<std::optional<std::vector<LandingResult>>> landing_check(const LandArgs& a, CommandContext& ctx) {
  auto landing = ctx.state<LandingContext>();
  if (!landing) return std::unexpected(std::string(k_project_list_unavailable));
  if (auto scoped = check_sessions_in_card_plan(*landing, a.project, a.sessions, a.item); !scoped)
    return std::unexpected(scoped.error());
  const bool aside = a.aside.value_or(false);
  auto plan = plan_project_landing(*landing, a.project);
  if (!plan) return std::unexpected(plan.error());
  std::vector<LandingResult> records;
  std::vector<std::string> seen;
  for (const LandingPlanEntry& entry : plan->entries) {
    if (std::ranges::find(a.sessions, entry.session) == a.sessions.end()) continue;
    // Ignored files of the person's that the work would write over stop it even with the person's
    // files set aside: setting aside leaves ignored files where they are.
    auto ignored = ignored_files_in_the_way(entry.repository_path, entry.branch);
    if (!ignored) return std::unexpected(ignored.error());
    if (!ignored->empty()) {
      records.push_back(stopped_by_checkout(entry, *ignored, ignored_files_refusal(entry.label, *ignored)));
      // Leaves before the repository is marked as seen, so a later entry in the same repository
      // still has its uncommitted changes checked.
      continue;
    }
    if (aside) continue;
    if (std::ranges::any_of(seen, [&](const std::string& p) { return fs::same_path_nocase(p, entry.repository_path); }))
      continue;
    seen.push_back(entry.repository_path);
    auto changed = changed_paths_vs_head(entry.repository_path);
    if (!changed) return std::unexpected(changed.error());
    if (changed->empty()) continue;
    records.push_back(stopped_by_checkout(entry, *changed, uncommitted_changes_refusal(entry.repository, *changed)));
  }
  // Nothing in the way is answered as none, not as an empty list, which `landing_outcome_summary`
  // would word as "Nothing landed".
  if (records.empty()) return std::optional<std::vector<LandingResult>>{};
  if (a.item)
    if (auto summary = landing_outcome_summary(records))
      report_landing_stop_on_card(*landing, *a.item, a.project, *summary, their_files(records));
  return std::optional<std::vector<LandingResult>>(std::move(records));
}

}  // namespace

// None means that every result has a commit. An empty list is not a success and gets its own
// sentence. A result's `said` is used as it stands; without one, the repository is put in front of
// the problem, so a landed shop and a blog with the problem "tests failed." give "blog: tests
// failed."
std::optional<std::string> landing_outcome_summary(
    const std::expected<std::vector<LandingResult>, std::string>& outcome) {
  if (!outcome) return outcome.error();
  if (outcome->empty()) return std::string("Nothing landed: none of this card's work was waiting to land.");
  std::string summary;
  for (const LandingResult& r : *outcome)
    if (!r.commit)
      summary += (summary.empty() ? "" : " ") +
                 (r.said.empty() ? r.repository + ": " + r.problem.value_or("it did not land.") : r.said);
  if (summary.empty()) return std::nullopt;
  return summary;
}

// Names a session only when exactly one result did not land and that result has its own sentence.
// With two that did not land, the summary speaks of both, so no single session fits it.
std::optional<std::string> landing_outcome_session(
    const std::expected<std::vector<LandingResult>, std::string>& outcome) {
  if (!outcome) return std::nullopt;
  const LandingResult* told = nullptr;
  for (const LandingResult& r : *outcome) {
    if (r.commit) continue;
    if (told || r.said.empty()) return std::nullopt;
    told = &r;
  }
  if (!told) return std::nullopt;
  return told->session;
}

// Notes about work that is held up outrank those that say there was nothing to land. Given "s1 has
// no commits." marked `nothing_to_land` and "s2 is busy." unmarked, the answer is "Didn't land: s2
// is busy." and s1 is left out. Only when no note is unmarked are all of them told.
std::string landing_failure_summary(const std::vector<LandingNote>& notes) {
  std::string standing;
  for (const LandingNote& n : notes)
    if (!n.nothing_to_land) standing += (standing.empty() ? "" : " ") + n.message;
  if (!standing.empty()) return "Didn't land: " + standing;
  if (notes.empty()) return "Nothing to land: no agent's work it covers is here any more.";
  std::string all;
  for (const LandingNote& n : notes) all += (all.empty() ? "" : " ") + n.message;
  return "Nothing to land: " + all;
}

void report_landing_stop_on_card(LandingContext& landing, std::string_view card_id, std::string_view project,
                                 std::string_view summary, std::vector<std::string> paths,
                                 std::optional<std::string> session) {
  // The result is dropped on purpose: the history and the asking session are told even when the
  // card's text could not be changed.
  if (landing.inbox) (void)update_card_text(*landing.inbox, card_id, summary, std::move(paths));
  Event stopped = event_with_project(
      new_event("landing-stopped", "Card " + std::string(card_id) + " couldn't land: " + std::string(summary)),
      std::string(project));
  stopped.session = std::move(session);
  record(landing, std::move(stopped));
  if (auto found = card(landing, card_id); found && !found->from_session.empty())
    if (landing.tell_session)
      landing.tell_session(
          found->from_session, "the IDE",
          std::string(card_id) + " couldn't run: " + std::string(summary) + " The card stays open for the person.");
}

// Works out the card's landable entries afresh, so the sessions are judged against what the card
// covers now and not against a list shown earlier. One session outside it refuses the whole
// request; an empty list of sessions passes.
std::expected<void, std::string> check_sessions_in_card_plan(LandingContext& landing, std::string_view project,
                                                             const std::vector<std::string>& sessions,
                                                             const std::optional<std::string>& card_id) {
  auto scope = card_landing_scope(landing, card_id);
  if (!scope) return std::unexpected(scope.error());
  if (!*scope) return {};
  auto entries = landable_work_for(landing, project, *scope);
  if (!entries) return std::unexpected(entries.error());
  for (const std::string& session : sessions)
    if (std::ranges::none_of(*entries, [&](const LandingPlanEntry& e) { return e.session == session; }))
      return std::unexpected("Nothing landed: " + session + "'s work is not what this landing asked for.");
  return {};
}

void land_on_pre_approval(LandingContext& landing, std::string_view card_id, std::string_view grant_words) {
  auto found = card(landing, card_id);
  // An answered card is left alone, so a pre-approval cannot land work the person has already
  // decided on.
  if (!found || found->answer) return;
  auto plan = landing_order_for(landing, found->about, found->landing);
  if (!plan) return;
  std::expected<std::vector<LandingResult>, std::string> outcome;
  if (!plan->entries.empty()) {
    std::vector<std::string> sessions;
    for (const LandingPlanEntry& e : plan->entries) sessions.push_back(e.session);
    outcome = run_landing(landing, found->about, sessions, {.keep = found->landing_keep, .pre_approved = true});
  } else {
    outcome = std::unexpected(landing_failure_summary(plan->notes));
  }
  if (landing.sessions_changed) landing.sessions_changed();
  const std::string quoted = "\"" + std::string(grant_words) + "\"";
  std::string answer;
  // The card is answered only when everything landed. If even one result has no commit, it gets
  // the summary as its text and no answer, though other work may have landed.
  if (auto summary = landing_outcome_summary(outcome); !summary) {
    std::string added, notes;
    for (const LandingResult& r : *outcome) {
      added += (added.empty() ? "" : "; ") + r.repository + ": added as " + r.commit.value_or("");
      // Points at the optional members themselves, so `*note` asks whether there is a text and
      // `**note` is that text.
      for (const auto* note : {&r.kept, &r.pushed})
        if (*note) notes += (notes.empty() ? "" : " ") + **note;
    }
    answer =
        "Landed on your word before you went (" + quoted + "): " + added + "." + (notes.empty() ? "" : " " + notes);
    if (landing.inbox) (void)answer_inbox_card(*landing.inbox, landing.events.get(), card_id, answer, now_secs());
  } else {
    if (landing.inbox) (void)update_card_text(*landing.inbox, card_id, *summary, their_files(outcome));
    answer = "Not landed on your pre-approval: " + *summary;
  }
  // Recorded whether the work landed or not, with `answer` telling which. The session is named
  // only when one failed result explains the stop.
  Event acted = event_with_project(
      new_event("acted", "Done on the person's word before they went (" + quoted + "): " + answer), found->about);
  acted.session = landing_outcome_session(outcome);
  record(landing, std::move(acted));
  if (!found->from_session.empty() && landing.tell_session)
    landing.tell_session(found->from_session, "the IDE", std::string(card_id) + ": " + answer);
}

void land_on_pre_approval_thread(std::shared_ptr<LandingContext> landing, std::string card_id,
                                 std::string grant_words) {
  // The thread owns the strings and a share of the context, since `land_on_pre_approval` takes
  // only a reference and views, and the caller may be gone before the landing ends.
  runtime::spawn_thread("pre-approved landing", [landing = std::move(landing), card_id = std::move(card_id),
                                                 grant_words = std::move(grant_words)] {
    land_on_pre_approval(*landing, card_id, grant_words);
  });
}

// Registered as blocking work because a handler may plan or run a whole landing before it answers.
void register_landing_card_commands(CommandRegistry& commands) {
  commands.add("landing_land", landing_land, {.work = Work::blocking, .stopped = "the landing"});
  commands.add("landing_plan", landing_plan, {.work = Work::blocking});
  commands.add("landing_card_plan", landing_card_plan, {.work = Work::blocking});
  commands.add("landing_check", landing_check, {.work = Work::blocking});
}

}  // namespace morvik::ide
