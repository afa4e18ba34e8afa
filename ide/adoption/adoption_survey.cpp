/*
 * Starts an agent session that fills an adopted repository's brain, and composes the text that
 * tells the agent what to do. The command reads the state folder's records in stage order (scan,
 * plan, scaffold and, with git, commit) and refuses with a sentence for the person at the first
 * gap. It then starts the session, writes the survey record and logs an event. The brief is built
 * from the same scan and plan plus a guide cut from the kit's template on disk. The next call
 * reads the survey record to refuse a second survey while the first session is live.
 */
#include "ide/adoption/adoption_survey.hpp"

#include <cstdlib>

#include "common/clock.hpp"
#include "common/fs/file_kind.hpp"
#include "common/fs/read_file.hpp"
#include "common/text/join.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/adoption/adoption_folder.hpp"
#include "ide/adoption/adoption_run.hpp"
#include "ide/command/registry.hpp"
#include "ide/events/event_log.hpp"
#include "ide/git/git.hpp"
#include "ide/kit/kit_paths.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_start.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/page_channel.hpp"

namespace morvik::ide {
namespace {

// Goes into the brief word for word wherever the template's steps would stand, so it has to read
// as instructions to the agent.
constexpr std::string_view k_fallback_guide =
    "(the kit's guide could not be read: inspect, explain, propose, write only what was confirmed, verify, state the "
    "next action)";

struct SurveyArgs {
  std::string path;
  AgentKind agent = AgentKind::claude;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  ChannelRef on_event;
  std::optional<std::string> account;
};
// The strings are the keys the caller sends, so renaming one breaks the page's call; note
// `onEvent` against `on_event`. The static is built on the first call and shared afterwards.
const json::Record<SurveyArgs>& json_codec(json::Tag<SurveyArgs>) {
  static const auto codec = json::record<SurveyArgs>("AdoptionSurveyArgs")
                                .field("path", &SurveyArgs::path)
                                .field("agent", &SurveyArgs::agent)
                                .field("cols", &SurveyArgs::cols)
                                .field("rows", &SurveyArgs::rows)
                                .field("onEvent", &SurveyArgs::on_event)
                                .field("account", &SurveyArgs::account, json::optional);
  return codec;
}

// Every check on the records comes before session_start, so a refusal for a missing stage leaves
// no session and no survey record behind.
std::expected<Session, std::string> start_survey(const SurveyArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<AdoptionReach>();
  auto sessions = ctx.state<SessionsContext>();
  if (!reach || !sessions) return std::unexpected(std::string("the program's state is unavailable"));
  auto repository = require_known_repository(*reach, a.path);
  if (!repository) return std::unexpected(repository.error());
  const auto folder = adoption_state_path(reach->data_folder, *repository);
  // An earlier record does not block by itself: its session must still be found and live. After
  // that session ends, the survey can be started again, and the new record is written under the
  // same name.
  if (auto earlier = read_adoption_survey(folder)) {
    auto session = reach->sessions ? find_session(*reach->sessions, earlier->session) : std::nullopt;
    if (session && session->live) return std::unexpected("The survey is already at work (" + earlier->label + ").");
  }
  const auto scan = read_scan(folder);
  if (!scan) return std::unexpected(std::string("Look at the repository first."));
  const auto plan = read_adoption_plan(folder);
  if (!plan) return std::unexpected(std::string("Work out the plan first."));
  if (!read_scaffolded(folder))
    return std::unexpected(std::string("Add the brain's files first: the survey fills them."));
  std::optional<std::string> base;
  // A folder without git skips both commit checks, and `base` stays empty in its record.
  if (scan->git) {
    const auto committed = read_committed(folder);
    if (!committed) return std::unexpected(std::string("The scaffold is not kept in the history yet."));
    // The commit record can exist without a commit; `uncommitted` then holds the reason, which
    // goes into the sentence. Going on would give the agent a worktree that lacks the scaffold it
    // is meant to fill.
    if (!committed->commit)
      return std::unexpected(
          "The survey works in its own copy, which starts from the last commit, and adoption's files are not "
          "committed: " +
          committed->uncommitted.value_or("") + " Commit them, then start the survey.");
    // HEAD is read before the session starts, so it names the commit the repository stood at
    // beforehand. If git fails here the survey still goes ahead, only without a base.
    if (auto head = run_git(*repository, {"rev-parse", "HEAD"})) base = *head;
  }
  const std::string repository_text = text::lossy_utf8(repository->native());
  // A worktree needs git, so a folder without history gets a session in the checkout itself.
  // survey_brief tells the agent which of the two it has from the same `scan->git`, so the two
  // choices must stay in step.
  const SessionRequest request{.repo_path = repository_text,
                               .agent = a.agent,
                               .isolation = scan->git ? Isolation::worktree : Isolation::checkout,
                               .cols = a.cols,
                               .rows = a.rows};
  auto started =
      session_start(*sessions, sessions->accounts.get(), request, page_terminal_channel(ctx, a.on_event), a.account);
  if (!started) return std::unexpected(started.error());
  const auto* kit = kit_folder();
  // The plan's chunks and estimate are copied in, so the record keeps what this survey began with
  // even if the plan is worked out again. The brief is not passed to session_start; it is kept
  // here in the record.
  AdoptionSurvey survey{.at = now_secs(),
                        .session = started->id,
                        .label = started->label,
                        .cwd = started->cwd,
                        .branch = started->branch,
                        .base = base,
                        .chunks = plan->estimate.chunks,
                        .estimate = plan->estimate,
                        .brief = survey_brief(*scan, *plan, survey_guide(kit ? std::optional(*kit) : std::nullopt))};
  if (auto written = write_record(folder, "survey", survey); !written) return std::unexpected(written.error());
  // The event follows the record, so a failed write logs no start. Without an event log the survey
  // still runs, and `by` is set only when a person's name is known and not empty.
  if (reach->events) {
    Event event;
    event.at = now_secs();
    event.kind = "adoption";
    event.repository = repository_text;
    event.session = started->id;
    event.label = started->label;
    if (reach->person)
      if (std::string by = reach->person(); !by.empty()) event.by = std::move(by);
    event.summary = "The survey of " + scan->name + " started: " + started->label + " maps it into its brain, from " +
                    started->cwd + ".";
    record_event(*reach->events, event);
  }
  return *started;
}

}  // namespace

std::string survey_guide(const std::optional<std::filesystem::path>& kit_folder) {
  std::vector<std::filesystem::path> places;
  // The environment variable is listed first and so wins over the folder beside the kit. Set but
  // empty, it counts as unset.
  if (const char* named = std::getenv("MORVIK_IDE_KIT_SCAFFOLD"); named && *named) places.emplace_back(named);
  // A kit at `/opt/app/kit` gives `/opt/app/kit-scaffold`.
  if (kit_folder && kit_folder->has_parent_path()) places.push_back(kit_folder->parent_path() / "kit-scaffold");
  for (const auto& place : places) {
    // Both files must be there for a place to count as a scaffold; otherwise the next place is
    // tried.
    if (!fs::is_file(place / "scripts" / "brain-init.mjs") || !fs::is_file(place / "templates" / "brain" / "AGENTS.md"))
      continue;
    auto text = fs::read_text_file(place / "templates" / "brain" / "AGENTS.md", 16ull << 20);
    // From here on a failure ends the search instead of trying the next place: a template that is
    // unreadable or has no first-activation heading leads to the fallback. The read limit is 16
    // MiB.
    if (!text) break;
    const auto start = text->find("**First activation");
    if (start == std::string::npos) break;
    // The search begins at `start`, so an earlier mention of the end heading cannot cut the
    // section short. Without an end heading the guide runs to the end of the file.
    const auto end = text->find("**Core law", start);
    return std::string(text::trim_white_space(
        std::string_view(*text).substr(start, end == std::string::npos ? std::string::npos : end - start)));
  }
  return std::string(k_fallback_guide);
}

// Works from its arguments alone and reads nothing from disk. `scan.git` switches two sentences:
// where the agent works, and what happens to what it writes.
std::string survey_brief(const Scan& scan, const AdoptionPlan& plan, const std::string& guide) {
  std::vector<std::string> languages;
  // The first five languages are named, in the scan's order; nothing is sorted here.
  for (std::size_t i = 0; i < scan.languages.size() && i < 5; ++i) {
    const auto& l = scan.languages[i];
    // Per mille becomes a percentage with one decimal by integer arithmetic: 437 gives 43.7%, and
    // 5 gives 0.5%.
    languages.push_back(l.name + " (" + std::to_string(l.per_mille / 10) + "." + std::to_string(l.per_mille % 10) +
                        "%)");
  }
  std::vector<std::string> commands;
  for (std::size_t i = 0; i < scan.commands.size() && i < 12; ++i) commands.push_back(scan.commands[i].run);
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < plan.estimate.chunks.size(); ++i) {
    // Parts are not capped as languages and commands are, since the agent is to work through the
    // whole list. Numbering starts at 1, as in "1. src (120 files)".
    const ScanPart& chunk = plan.estimate.chunks[i];
    parts.push_back(std::to_string(i + 1) + ". " + chunk.name + " (" + std::to_string(chunk.files) + " files)");
  }
  // Puts a word in place of an empty list, so the agent reads "none found" and not a blank after
  // the colon.
  const auto or_else = [](std::string joined, std::string_view none) {
    return joined.empty() ? std::string(none) : joined;
  };
  std::string brief = "You are surveying " + scan.name +
                      " to fill its new Morvik brain. I have just adopted the Morvik kit here: the scaffold is in "
                      "place, so `.ai/` holds a healthy but empty skeleton.\n\nWhere you work: ";
  brief += scan.git ? "your own worktree — a safe copy on its own branch"
                    : "the folder itself (it keeps no history), as its one writer";
  brief += ". Write ONLY under `.ai/` — never the code, never AGENTS.md or tools/brain/. ";
  brief += scan.git ? "Nothing you write reaches the repository until I review it and land it."
                    : "I read what you wrote before I keep it.";
  // The guide goes in unchanged, and the sentences after it refer to its steps 3 and 5 by number.
  // If the template's steps are renumbered, those sentences must change too.
  brief += "\n\nFollow the kit's own first-activation steps, as written in AGENTS.md:\n\n" + guide;
  brief +=
      "\n\nIn this IDE: step 5 (wiring the agent surfaces) is already done or declined by me, so skip it. For step 3, "
      "show me the draft and wait for my word before writing it. ";
  brief +=
      "A decision or constraint that is not derivable from the code, tell me here in this chat, and I keep it myself — "
      "never record one yourself, never run brain-correct. Ask me here when only I can say.";
  brief +=
      " Keep what you read directly apart from what you infer, and mark inference as inference.\n\nWhat the IDE's "
      "scan found (files only, no model): ";
  brief += std::to_string(scan.files) +
           " files; languages: " + or_else(text::join(languages, ", "), "none recognised") +
           "; build and test: " + or_else(text::join(commands, "; "), "none found") +
           "; entry points: " + or_else(text::join(scan.entry_points, ", "), "none found") + "; " +
           std::to_string(scan.tests) +
           " test file(s); agent surfaces: " + or_else(text::join(scan.agent_surfaces, ", "), "none") + ".";
  brief += "\n\nMap it one part at a time, in this order, writing each part's findings into the brain as you go:\n" +
           text::join(parts, "\n");
  brief += "\n\nThen state the first useful next action for this repository, grounded in what you found.";
  return brief;
}

void register_survey_command(CommandRegistry& commands) {
  // Registered as blocking work because a start runs git and reads and writes files before it
  // answers.
  commands.add("adoption_survey", start_survey, {.work = Work::blocking});
}

}  // namespace morvik::ide
