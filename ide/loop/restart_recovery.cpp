/*
 * Brings orchestrators and agents back after a restart, guided by handover notes. RecoveryOnce
 * starts one thread, on which run_restart_recovery reads settings, finds the notes, gathers facts
 * about sessions, memory and the loop, and has plan_recovery turn them into steps. Each step goes
 * through act_on_seat unless its parent failed. The audit log is the memory between runs: a tool
 * call is written there before it is made, and call_once refuses one it finds there from the same
 * note. At the end the person is asked what needs an answer, and the main orchestrator gets one
 * report.
 */
#include "ide/loop/restart_recovery.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/text/slug.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/events/audit_log.hpp"
#include "ide/loop/loop_message.hpp"
#include "ide/loop/loop_slot.hpp"

namespace morvik::ide {

using handover::Tier;

// Builds the caller under which the tools run: a copy of the main orchestrator's session with its
// own id and label, and without its opener and key. The id matters beyond display, since
// acted_before recognises earlier recovery calls in the audit log by it.
Session restart_recovery_note(const Session& main_orchestrator) {
  Session note = main_orchestrator;
  note.id = std::string(k_restart_recovery_id);
  note.label = "Morvik \u00b7 restart recovery";
  note.opened_by.reset();
  note.key.clear();
  return note;
}

const json::Record<RecoverySettings>& json_codec(json::Tag<RecoverySettings>) {
  static const auto codec = json::record<RecoverySettings>("Settings")
                                .field("sharedNotes", &RecoverySettings::shared_notes, json::defaulted)
                                .field("agents", &RecoverySettings::agents, json::defaulted)
                                .array_form();
  return codec;
}

namespace {

// Flushed at once, so a line is out even if the process ends soon after.
void say(const RecoveryReach& reach, const std::string& line) {
  std::ostream& out = reach.errors ? *reach.errors : std::cerr;
  out << line << '\n';
  out.flush();
}

}  // namespace

// A missing file is the ordinary case and gives the defaults. Any other read failure, and text
// that does not parse, is an error, so that the caller can tell the person why the file was not
// used.
std::expected<RecoverySettings, std::string> read_recovery_settings(const std::filesystem::path& data_folder) {
  auto text = fs::read_state_file(data_folder / "recovery.json", fs::k_state_file_limit);
  if (!text) {
    if (text.error().kind == fs::ReadError::Kind::missing) return RecoverySettings{};
    return std::unexpected(text.error().sentence());
  }
  auto settings = json::read_text<RecoverySettings>(*text);
  if (!settings)
    return std::unexpected(text::lossy_utf8((data_folder / "recovery.json").native()) + " could not be read (" +
                           settings.error() + ").");
  return *settings;
}

// `kind` decides which alternative of the payload is read, and std::get throws when the payload
// holds another one, so whoever builds a report must keep the two in step. Several kinds share an
// alternative: release_ready, finished and done all carry UpEvidence, block and machine_problem
// both UpProposal.
std::string tier_report_text(const door::UpReport& report) {
  using K = door::UpReportKind;
  const auto& p = report.payload;
  switch (report.kind) {
    case K::decision: {
      const auto& d = std::get<door::UpDecision>(p);
      return "A decision: " + d.question + " Recommended: " + d.recommendation;
    }
    case K::release_ready:
      return "Release-ready: " + std::get<door::UpEvidence>(p).evidence;
    case K::block: {
      const auto& b = std::get<door::UpProposal>(p);
      return "A block: " + b.what + ". Proposed: " + b.proposed;
    }
    case K::finished:
      return "Finished: " + std::get<door::UpEvidence>(p).evidence;
    case K::stopped:
      return "Stopped: " + std::get<door::UpStopped>(p).why;
    case K::machine_problem: {
      const auto& m = std::get<door::UpProposal>(p);
      return "A machine problem: " + m.what + ". Proposed: " + m.proposed;
    }
    case K::milestone: {
      const auto& m = std::get<door::UpMilestone>(p);
      return "A milestone: " + m.what + " (" + m.evidence + ")";
    }
    case K::done:
      return "Done: " + std::get<door::UpEvidence>(p).evidence;
    case K::question: {
      const auto& q = std::get<door::UpQuestion>(p);
      return "A question: " + q.question + " Proposed: " + q.proposed;
    }
  }
  return {};
}

// Joins the string `text` members of the answer's items with spaces and skips items that do not
// parse, are not objects or have no such string. The `first` flag, unlike a test for an empty
// result, keeps the separator after an empty first text: "" and "a" give " a".
std::string tool_answer_text(const ToolAnswer& answer) {
  std::string joined;
  bool first = true;
  for (const json::Raw& item : answer) {
    auto parsed = json::parse(item.text);
    if (!parsed || parsed->root().kind != json::Kind::object) continue;
    const json::Value* text = parsed->root().find("text");
    if (!text || text->kind != json::Kind::string) continue;
    if (!first) joined += ' ';
    first = false;
    joined += text->string();
  }
  return joined;
}

namespace {

// Asks for the session list on every call, so a lookup made after a tool call sees the list as it
// is then.
std::optional<Session> find_session(const RecoveryReach& reach, std::string_view id) {
  for (Session& s : reach.sessions())
    if (s.id == id) return std::move(s);
  return std::nullopt;
}

// Accepts the name as written or its slug, because a seat may spell a project or repository either
// way.
bool named(std::string_view name, std::string_view part) { return name == part || text::slugify(name) == part; }

// When the note was last written; none when it cannot be told.
std::optional<std::filesystem::file_time_type> note_written(const std::vector<std::filesystem::path>& roots,
                                                            std::string_view note) {
  // The first root that has the note decides. symlink_status does not follow links, so a link is
  // passed over like a missing file; a regular file whose time cannot be read ends the search with
  // none and does not fall through to the next root.
  for (const auto& root : roots) {
    std::error_code ec;
    const auto file = root / "notes" / std::string(text::trim_white_space(note));
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::regular) continue;
    auto written = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return written;
  }
  return std::nullopt;
}

// The audit entry of an earlier run that made this very call from this note (stamped at or after
// the note was last written), if there is one.
std::optional<AuditEntry> acted_before(const std::filesystem::path& data_folder, std::string_view tool,
                                       std::string_view words, std::optional<std::filesystem::file_time_type> note) {
  // An unknown note time becomes 0, so any earlier identical call then counts and the tool is not
  // run again. The time is cut to whole seconds to compare with the entry's: a note written at
  // 100.7 still matches an entry stamped 100.
  const auto written =
      note ? std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(*note).time_since_epoch())
                 .count()
           : 0;
  std::optional<AuditEntry> found;
  // Line by line, never through a link nor from anything but a regular file.
  (void)fs::for_each_state_line(data_folder / "audit.jsonl", [&](std::string_view line) {
    // A plain text search spares parsing the lines that cannot match. Each path returns true, so
    // the walk goes on and a later match replaces an earlier one.
    if (!line.contains(k_restart_recovery_id)) return true;
    auto entry = json::read_text<AuditEntry>(line);
    if (!entry || entry->session != k_restart_recovery_id || entry->tool != tool || entry->words != words) return true;
    if (static_cast<std::int64_t>(entry->at) >= written) found = std::move(*entry);
    return true;
  });
  return found;
}

// Writes the audit entry, then runs the tool for the restart-recovery caller.
std::expected<ToolAnswer, std::string> call_builtin_tool(const RecoveryReach& reach, const Session& caller,
                                                         std::string_view tool, const std::string& arguments,
                                                         std::optional<std::string_view> session_argument) {
  // Filled only when the call names a session that is in the list; start_orchestrator passes none,
  // so its entries carry an empty repository.
  std::string repository;
  if (session_argument)
    if (auto named_session = find_session(reach, *session_argument)) repository = named_session->repo_path;
  AuditEntry entry = new_audit_entry(caller.id, caller.label, std::string(tool), std::move(repository),
                                     std::string(k_restart_recovery_verdict));
  // This must be spelled exactly as `words` in call_once, because acted_before compares the two
  // for equality. The entry goes in before the tool runs, so a run cut off during the call still
  // leaves its trace, and a call that failed also counts as made.
  entry.words = std::string(tool) + " " + arguments;
  append_audit_entry(reach.data_folder, std::move(entry));
  return reach.call_tool(caller, tool, arguments);
}

// Calls the tool unless an earlier run made the same call from the same note.
std::expected<ToolAnswer, std::string> call_once(const RecoveryReach& reach, const Session& asking,
                                                 const std::vector<std::filesystem::path>& roots,
                                                 const RecoveryStep& step, std::string_view tool,
                                                 const std::string& arguments,
                                                 std::optional<std::string_view> session_argument) {
  const std::string words = std::string(tool) + " " + arguments;
  // With a note written at 500 and an entry stamped 520, the call is refused; once the seat writes
  // its note again at 600, the entry is older than the note and the call goes through. Refusal is
  // an error like any other, so the seat is reported as not started.
  if (auto earlier = acted_before(reach.data_folder, tool, words, note_written(roots, step.note)))
    return std::unexpected("an earlier restart already called " + std::string(tool) + " for " + step.seat +
                           " from this note (audit entry " + earlier->hash.substr(0, 12) +
                           "), so it is not called twice; " + step.seat + " writes a new note once it runs");
  return call_builtin_tool(reach, restart_recovery_note(asking), tool, arguments, session_argument);
}

// Turns the seat into a project, and for the repository tier a repository, checks both against the
// person's projects, calls start_orchestrator and returns the id of the live session that fits.
// Every name is resolved before the call, so a seat that names nothing known leaves no audit
// entry.
std::expected<std::string, std::string> bring_back_orchestrator(const RecoveryReach& reach, const Session& asking,
                                                                const std::vector<std::filesystem::path>& roots,
                                                                const RecoveryStep& step) {
  const auto project_part = project_of_seat(step.seat);
  if (!project_part) return std::unexpected(step.seat + " names no project");
  auto projects = reach.projects();
  if (!projects) return std::unexpected(projects.error());
  const auto project = std::ranges::find_if(*projects, [&](const Project& p) { return named(p.name, *project_part); });
  if (project == projects->end())
    return std::unexpected(step.seat + "'s project \"" + *project_part + "\" is not one of the person's projects");
  const bool repository_seat = step.tier == Tier::repository;
  const Repository* repository = nullptr;
  // The order and spelling of these members are part of the audit comparison: changing them would
  // make entries from earlier runs stop matching, and the same call could be made twice. The names
  // come from the project list, not from the seat, so both spellings of a seat give the same text.
  std::string arguments =
      "{\"project\":" + json::write_text(project->name) + ",\"agent\":" + json::write_text(AgentKind::claude);
  if (repository_seat) {
    // The repository is what follows the last slash, "b" in "a/b"; a seat without a slash is taken
    // whole.
    const auto slash = step.seat.rfind('/');
    const std::string part = slash == std::string::npos ? step.seat : step.seat.substr(slash + 1);
    const auto found =
        std::ranges::find_if(project->repositories, [&](const Repository& r) { return named(r.name, part); });
    if (found == project->repositories.end())
      return std::unexpected(step.seat + "'s repository \"" + part + "\" is not one of " + project->name + "'s");
    repository = &*found;
    arguments += ",\"repository\":" + json::write_text(repository->name);
  }
  arguments += "}";
  auto answer = call_once(reach, asking, roots, step, "start_orchestrator", arguments, std::nullopt);
  if (!answer) return std::unexpected(answer.error());
  const OrchestratorLevel level = repository_seat ? OrchestratorLevel::repository : OrchestratorLevel::project;
  // An answer from the tool does not yet mean that the orchestrator runs. Only a live session of
  // the right level and project counts, and for a repository one with the same path, letter case
  // ignored; without one, the tool's own words become the error.
  for (const Session& s : reach.sessions()) {
    if (!s.live || s.role != SessionRole::orchestrator || s.level != level || s.project != project->name) continue;
    if (repository && !fs::same_path_nocase(s.repo_path, repository->path)) continue;
    return s.id;
  }
  return std::unexpected(tool_answer_text(*answer));
}

// Works like bring_back_orchestrator for one known session: the call goes through call_once, and
// success means that this session is live in the list afterwards. Here the session is also handed
// on for the audit entry, which takes its repository path from it.
std::expected<std::string, std::string> resume_agent(const RecoveryReach& reach, const Session& asking,
                                                     const std::vector<std::filesystem::path>& roots,
                                                     const RecoveryStep& step) {
  if (!step.session) return std::unexpected(step.seat + "'s note names no session to resume");
  const std::string arguments = "{\"session\":" + json::write_text(*step.session) + "}";
  auto answer = call_once(reach, asking, roots, step, "resume_session", arguments, *step.session);
  if (!answer) return std::unexpected(answer.error());
  if (auto resumed = find_session(reach, *step.session); resumed && resumed->live) return resumed->id;
  return std::unexpected(tool_answer_text(*answer));
}

}  // namespace

std::expected<std::string, std::string> act_on_seat(const RecoveryReach& reach, const Session& asking,
                                                    const std::vector<std::filesystem::path>& roots,
                                                    const RecoveryStep& step) {
  switch (step.tier) {
    // The main seat is only checked, not started: `asking` is that orchestrator's own session, so
    // there is nothing to bring back.
    case Tier::main:
      if (auto main = find_session(reach, asking.id); main && main->live) return main->id;
      return std::unexpected(std::string("the main orchestrator is not running"));
    case Tier::project:
    case Tier::repository:
      return bring_back_orchestrator(reach, asking, roots, step);
    case Tier::agent:
      return resume_agent(reach, asking, roots, step);
  }
  return std::unexpected(std::string("the main orchestrator is not running"));
}

namespace {

// Memory in MB that stays out of the budget for sessions.
constexpr std::uint64_t k_kept_free_mb = 3000;

// A shared folder from the settings replaces the projects' own folders altogether, and a blank one
// counts as not set. When the projects cannot be listed the result is empty, so has_main_note
// finds nothing and the recovery ends without a word.
std::vector<std::filesystem::path> notes_roots(const RecoveryReach& reach, const RecoverySettings& settings) {
  if (settings.shared_notes) {
    const std::string_view shared = text::trim_white_space(*settings.shared_notes);
    if (!shared.empty()) return {std::filesystem::path(std::string(shared))};
  }
  std::vector<std::filesystem::path> roots;
  auto projects = reach.projects();
  if (!projects) return roots;
  for (const Project& project : *projects)
    if (auto folder = reach.records_folder(project.name)) roots.push_back(std::move(*folder));
  return roots;
}

bool has_main_note(const std::vector<std::filesystem::path>& roots) {
  for (const auto& root : roots) {
    std::error_code ec;
    if (std::filesystem::symlink_status(root / "notes" / "main.json", ec).type() == std::filesystem::file_type::regular)
      return true;
  }
  return false;
}

// The default values stand for a loop that could not be asked: no paused teams and no live
// sessions, which add nothing to what gather_facts finds by itself.
struct LoopFacts {
  std::set<std::string> paused_teams;
  std::uint64_t live_sessions = 0;
};

// What the attached loop's state says; nothing when no loop is attached or it does not run the
// routine.
LoopFacts ask_loop_state(const std::shared_ptr<LoopSlot>& slot) {
  // The loop's state is read by a routine sent to the loop, which copies out what is needed
  // because the view is only handed to the routine for its run. The reply comes back over a
  // channel of its own.
  auto sender = slot ? slot->sender() : nullptr;
  if (!sender) return {};
  auto [reply_to, replies] = sync::Channel<LoopFacts>::unbounded();
  // The routine holds the only sending end, so a loop that drops it unrun closes the channel.
  LoopStateRoutine routine{[reply_to = std::move(reply_to)](const LoopStateView& view) mutable {
    LoopFacts facts;
    for (std::string& name : view.paused_teams()) facts.paused_teams.insert(std::move(name));
    facts.live_sessions = view.live_sessions();
    (void)reply_to.send(std::move(facts));
  }};
  if (!sender->channel.send(LoopMessage{std::move(routine)})) return {};
  // This waits for the loop to run or drop the routine, so it must not be called from the loop
  // itself, which would then wait for its own work.
  auto facts = replies.recv();
  return facts ? std::move(*facts) : LoopFacts{};
}

RecoveryFacts gather_facts(const RecoveryReach& reach, const RecoverySettings& settings) {
  LoopFacts loop = ask_loop_state(reach.loop);
  RecoveryFacts facts;
  const auto available = reach.available_memory_mb();
  // The comparison guards the unsigned subtraction: 8000 MB available leaves 5000, while 2999 or
  // an unknown amount gives 0 and not a huge number.
  const std::uint64_t free_share = available && *available >= k_kept_free_mb ? *available - k_kept_free_mb : 0;
  std::uint64_t live = 0;
  std::uint64_t live_main = 0;
  for (const Session& s : reach.sessions()) {
    if (!s.live) continue;
    ++live;
    if (s.role == SessionRole::orchestrator && s.level == OrchestratorLevel::main) ++live_main;
  }
  // Main orchestrators are taken out, and each was counted in `live` too, so the difference cannot
  // wrap. The two counts may cover the same sessions, so the larger is used and not the sum: 5
  // live with 1 main gives 4, and a loop that reports 6 makes it 6.
  facts.live_sessions = std::max(live - live_main, loop.live_sessions);
  facts.memory_check = true;
  // What running sessions are reckoned to use is added back, main ones included, so the budget
  // covers them as well as new ones. With 8000 MB available, 4 live sessions and 1 main, it is
  // 5000 plus five times k_session_mb.
  facts.memory_budget_mb = free_share + (facts.live_sessions + live_main) * k_session_mb;
  // A team is paused if either source says so; the set drops repeats. Project names are entered
  // below as slugs.
  facts.paused_teams = std::move(loop.paused_teams);
  if (auto projects = reach.projects())
    for (const Project& project : *projects)
      if (reach.team_paused(project.name)) facts.paused_teams.insert(text::slugify(project.name));
  for (std::string& claim : reach.slot_claims()) facts.live_claims.insert(std::move(claim));
  facts.agents = settings.agents;
  return facts;
}

// Lists every outcome in a fixed order: started, failed, notices, waiting children, ready agents.
// Notices that also went to the person are included, so the main orchestrator sees the whole
// result.
std::string report_text(const std::vector<std::pair<std::string, std::string>>& started,
                        const std::vector<std::pair<std::string, std::string>>& failed, const RecoveryPlan& plan) {
  std::string text = "The restart, from the tiers' handover notes (MV \u00a77n B):";
  const auto line = [&](const std::string& words) { text += "\n" + words; };
  for (const auto& [seat, id] : started) line("- " + seat + ": running, as session " + id + ".");
  for (const auto& [seat, why] : failed) line("- " + seat + ": not started: " + why);
  for (const RecoveryNotice& n : plan.notices) line("- " + n.seat + ": not resumed. " + tier_report_text(n.report));
  for (const WaitingChild& w : plan.waiting_children) line("- " + w.seat + ": waits with " + w.parent + ".");
  for (const RecoveryStep& a : plan.ready_agents)
    line("- " + a.seat + ": an agent, read and ready; its orchestrator resumes it when it has work.");
  return text;
}

}  // namespace

void run_restart_recovery(const Session& asking, const RecoveryReach& reach) {
  const auto read = read_recovery_settings(reach.data_folder);
  const RecoverySettings settings = read.value_or(RecoverySettings{});
  const auto roots = notes_roots(reach, settings);
  // Without a main note there is nothing to recover, and this comes before the complaint about the
  // settings file, so such a start stays silent even when that file is unreadable.
  if (!has_main_note(roots)) return;
  // The person's own file is left where it is: nothing here writes it.
  if (!read) say(reach, "restart recovery: " + read.error() + " Its defaults are used.");
  // Gathered once, before planning; the steps below do not refresh these facts.
  const RecoveryFacts facts = gather_facts(reach, settings);
  const RecoveryPlan plan = plan_recovery(
      "main.json", [&roots](std::string_view name) { return read_handover_note(roots, name); }, facts);

  std::vector<std::pair<std::string, std::string>> started;
  std::vector<std::pair<std::string, std::string>> failed;
  std::map<std::string, std::string> failed_by_seat;
  // A failed parent takes its children with it without calling a tool, and the reason is passed
  // down: a grandchild's error holds its parent's, which holds the first failure. This relies on
  // the plan listing a parent before its children, since only seats already tried are in the map.
  for (const RecoveryStep& step : plan.steps) {
    std::expected<std::string, std::string> outcome;
    if (step.parent && failed_by_seat.contains(*step.parent))
      outcome = std::unexpected("its parent " + *step.parent + " did not start: " + failed_by_seat.at(*step.parent));
    else
      outcome = act_on_seat(reach, asking, roots, step);
    if (outcome) {
      started.emplace_back(step.seat, *outcome);
    } else {
      failed.emplace_back(step.seat, outcome.error());
      failed_by_seat[step.seat] = outcome.error();
    }
  }

  // Only notices addressed to the person become questions. A decision goes over as question and
  // recommendation apart, any other kind as one text without a recommendation. A question that
  // could not be put is only logged and does not hold up the rest.
  for (const RecoveryNotice& n : plan.notices) {
    if (n.addressee != Addressee::person) continue;
    std::expected<void, std::string> asked;
    if (const auto* d = std::get_if<door::UpDecision>(&n.report.payload);
        d && n.report.kind == door::UpReportKind::decision)
      asked = reach.ask_person(asking, d->question, d->recommendation);
    else
      asked = reach.ask_person(asking, tier_report_text(n.report), std::nullopt);
    if (!asked) say(reach, "the restart could not put a question to the person (" + n.seat + "): " + asked.error());
  }

  // all_of is true for an empty list, so a run that started nothing also counts. Nothing is told
  // when the main seat is at most what was found running and no other list has an entry.
  const bool only_main = std::ranges::all_of(started, [](const auto& s) { return s.first == "main"; });
  if (only_main && failed.empty() && plan.notices.empty() && plan.waiting_children.empty() && plan.ready_agents.empty())
    return;
  if (auto told = reach.tell(asking.id, "the IDE's restart", report_text(started, failed, plan)); !told)
    say(reach, "the restart could not tell the main orchestrator what it did: " + told.error());
}

// Returns true only for the call that starts the recovery. The role is checked before the flag is
// exchanged, so another kind of session does not use up the one chance, and the exchange lets just
// one of several simultaneous callers through.
bool RecoveryOnce::start(const Session& session, std::shared_ptr<const RecoveryReach> reach) {
  if (session.role != SessionRole::orchestrator || session.level != OrchestratorLevel::main) return false;
  if (started_.exchange(true)) return false;
  // Nobody joins this thread, so it owns what it uses: a copy of the session and a share of the
  // reach, whose contents must therefore stay usable after the caller has returned.
  std::thread([session, reach = std::move(reach)] { run_restart_recovery(session, *reach); }).detach();
  return true;
}

// A function-local static, made on first use, so all callers in the process share one flag.
RecoveryOnce& process_recovery_once() {
  static RecoveryOnce once;
  return once;
}

}  // namespace morvik::ide
