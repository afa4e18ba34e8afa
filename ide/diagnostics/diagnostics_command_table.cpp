/*
 * Answers the diagnostics commands by joining the log, the sent marks, the stored ideas and the
 * held report, which all hang off one shared DiagnosticsState. Preparing builds a report and holds
 * a copy; reading, saving and sending then work from that held copy, so they need a prepare first
 * and differ only by the note passed in. A send that succeeds records what went out and drops the
 * held report. Marks and ideas live in files that are read, changed and written back under a lock
 * of their own, while the held report sits in memory behind a third. Failures travel back as text
 * in the Answer.
 */
#include "ide/diagnostics/diagnostics_command_table.hpp"

#include <charconv>

#include "common/clock.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/agents/agent_kind.hpp"
#include "ide/agents/agent_programs.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/config.hpp"
#include "ide/diagnostics/crash_report.hpp"
#include "ide/diagnostics/diagnostics_state.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

template <class T>
using Answer = std::expected<T, std::string>;

constexpr std::string_view k_not_managed = "the diagnostics state is not managed";
constexpr std::string_view k_not_held = "Open Send diagnostics again: what it showed is no longer held.";
// Applies to ideas already sent; waiting ideas are not cut by it.
constexpr std::size_t k_sent_ideas_kept = 30;

struct NoteOnlyArgs {
  std::string note;
};
// The codec is a function-local static, built on the first call and shared by later ones. Each
// quoted name is the JSON key and is tied to its member by pointer, so renaming the string changes
// what callers must send while renaming the member does not. The other codecs here follow the same
// pattern.
const json::Record<NoteOnlyArgs>& json_codec(json::Tag<NoteOnlyArgs>) {
  static const auto codec = json::Record<NoteOnlyArgs>("NoteOnlyArgs").field("note", &NoteOnlyArgs::note);
  return codec;
}

struct DiagnosticsFacts {
  std::uint64_t unsent = 0;
  std::string file;
  std::string gate;
};
const json::Record<DiagnosticsFacts>& json_codec(json::Tag<DiagnosticsFacts>) {
  static const auto codec = json::Record<DiagnosticsFacts>("DiagnosticsFacts")
                                .field("unsent", &DiagnosticsFacts::unsent)
                                .field("file", &DiagnosticsFacts::file)
                                .field("gate", &DiagnosticsFacts::gate);
  return codec;
}

// An agent without a known path still gets an entry, with `path` empty.
struct DetectedAgent {
  AgentKind kind = AgentKind::claude;
  std::string label;
  std::optional<std::string> path;
};
const json::Record<DetectedAgent>& json_codec(json::Tag<DetectedAgent>) {
  static const auto codec = json::Record<DetectedAgent>("DetectedAgent")
                                .field("kind", &DetectedAgent::kind)
                                .field("label", &DetectedAgent::label)
                                .field("path", &DetectedAgent::path);
  return codec;
}

// Carries raw text: keep_diagnostic_note cleans the fields and clips them to 40, 80 and 600
// characters, so nothing needs cutting beforehand.
struct NoteArgs {
  std::string kind;
  std::string part;
  std::string message;
};
const json::Record<NoteArgs>& json_codec(json::Tag<NoteArgs>) {
  static const auto codec = json::Record<NoteArgs>("NoteArgs")
                                .field("kind", &NoteArgs::kind)
                                .field("part", &NoteArgs::part)
                                .field("message", &NoteArgs::message);
  return codec;
}

// Every command that touches the state starts here and passes the error on. The shared pointer it
// gives keeps the state alive for as long as the command runs.
Answer<std::shared_ptr<DiagnosticsState>> diagnostics(const CommandContext& ctx) {
  auto state = ctx.state<DiagnosticsState>();
  if (!state) return std::unexpected(std::string(k_not_managed));
  return state;
}

// A note equal to one kept less than 60 seconds before normally raises that line's count instead
// of adding a line.
Answer<void> diagnostics_note(const NoteArgs& a, CommandContext& ctx) {
  auto state = diagnostics(ctx);
  if (!state) return std::unexpected(std::move(state.error()));
  return keep_diagnostic_note(*(*state)->log, a.kind, a.part, a.message);
}

Answer<std::optional<Line>> diagnostics_crash(CommandContext& ctx) {
  auto state = diagnostics(ctx);
  if (!state) return std::unexpected(std::move(state.error()));
  // record_sent rewrites the file at sent_path under this same lock, so the two cannot interleave.
  std::lock_guard lock((*state)->marks_lock);
  return offer_crash_note((*state)->log->file(), (*state)->sent_path);
}

// Copies the report and leaves it held, so it can be read, saved and sent in turn. The lock ends
// with the return, which keeps it free during a slow save or send.
Answer<DiagnosticsReport> take_held_report(DiagnosticsState& state) {
  auto held = state.held.lock_anyway();
  if (!*held) return std::unexpected(std::string(k_not_held));
  return **held;
}

Answer<DiagnosticsReport> diagnostics_prepare(CommandContext& ctx) {
  auto state = diagnostics(ctx);
  if (!state) return std::unexpected(std::move(state.error()));
  DiagnosticsState& d = **state;
  const Marks marks = read_marks(d.sent_path);
  std::vector<Idea> ideas;
  {
    // The lock covers just this read, so other idea commands need not wait while the agent
    // programs are asked for their versions below.
    auto lock = d.ideas_lock.lock_anyway();
    ideas = read_ideas(d.ideas_path).waiting;
  }
  DiagnosticsReport report = report_lines_and_ideas(read_log_lines(d.log->file()), marks.sent_upto, std::move(ideas));
  report.facts.morvik = std::string(context::k_version);
  report.facts.os_version = os_release();
  report.facts.windows = os_release();
  if (auto window = ctx.state<DiagnosticsWindow>()) report.facts.webview2 = window->engine_version;
  report.facts.ai_apps = ai_app_versions();
  if (auto store = ctx.state<ProjectsStore>()) {
    // A store may have no snapshot to give; the project facts then keep their defaults and the
    // report is still made.
    if (auto projects = store->projects_snapshot()) {
      report.facts.projects = projects->size();
      for (const Project& p : *projects) report.facts.repositories += p.repositories.size();
    }
  }
  report.made = unix_millis_now();
  *d.held.lock_anyway() = report;
  return report;
}

Answer<std::string> diagnostics_text(const NoteOnlyArgs& a, CommandContext& ctx) {
  auto state = diagnostics(ctx);
  if (!state) return std::unexpected(std::move(state.error()));
  auto report = take_held_report(**state);
  if (!report) return std::unexpected(std::move(report.error()));
  return report_text(*report, a.note);
}

Answer<std::optional<std::string>> diagnostics_save(const NoteOnlyArgs& a, CommandContext& ctx) {
  auto state = diagnostics(ctx);
  if (!state) return std::unexpected(std::move(state.error()));
  auto window = ctx.state<DiagnosticsWindow>();
  if (!window || !window->ask_save_path) return std::unexpected(std::string("There is no window to save from."));
  // The number is whole days since 1970: 1'700'000'000'000 ms gives morvik-diagnostics-19675.json.
  // Two saves on one day propose the same name.
  const std::string name = "morvik-diagnostics-" + std::to_string(unix_millis_now() / 86'400'000) + ".json";
  const auto path = window->ask_save_path(ctx.window(), {"Save diagnostics", "Diagnostics", "json", name});
  // A dialog closed without a choice is a success with no path, not an error.
  if (!path) return std::optional<std::string>();
  // Taken after the dialog closes, so a report prepared meanwhile is the one saved, and one sent
  // meanwhile gives the no-longer-held error.
  auto report = take_held_report(**state);
  if (!report) return std::unexpected(std::move(report.error()));
  auto written = fs::write_file_atomic(*path, report_text(*report, a.note));
  if (!written)
    return std::unexpected("The report could not be saved there: " + text::os_error_text(written.error().error));
  return std::optional<std::string>(text::lossy_utf8(*path));
}

// After a send the endpoint took: the sent mark moves up to the report's newest line, and the
// report's ideas move from waiting to the front of the sent list (30 kept).
void record_sent(DiagnosticsState& d, const DiagnosticsReport& report) {
  {
    std::lock_guard lock(d.marks_lock);
    Marks marks = read_marks(d.sent_path);
    // The mark never moves back: with 500 stored and a report ending at 300 it stays 500.
    marks.sent_upto = std::max(marks.sent_upto, report.last_line_at);
    write_marks(d.sent_path, marks);
  }
  // The marks lock is already released here, so the two locks are never held together in this
  // function.
  auto lock = d.ideas_lock.lock_anyway();
  Ideas ideas = read_ideas(d.ideas_path);
  // Matching by id against a fresh read leaves ideas added since the report was prepared waiting.
  std::erase_if(ideas.waiting, [&](const Idea& idea) {
    return std::any_of(report.ideas.begin(), report.ideas.end(), [&](const Idea& r) { return r.id == idea.id; });
  });
  std::vector<Idea> sent = report.ideas;
  const std::uint64_t now = unix_millis_now();
  for (Idea& idea : sent) idea.sent = now;
  sent.insert(sent.end(), ideas.sent.begin(), ideas.sent.end());
  // New ideas stand in front, so the cut falls on the tail: 4 new and 28 earlier make 32, and the
  // last two go.
  if (sent.size() > k_sent_ideas_kept) sent.resize(k_sent_ideas_kept);
  ideas.sent = std::move(sent);
  (void)save_ideas(d.ideas_path, ideas);
}

struct IdArgs {
  std::string id;
};
const json::Record<IdArgs>& json_codec(json::Tag<IdArgs>) {
  static const auto codec = json::Record<IdArgs>("IdArgs").field("id", &IdArgs::id);
  return codec;
}

// Takes the waiting ideas with the id out (none is no error) and answers the store as written.
Answer<Ideas> ideas_remove(const IdArgs& a, CommandContext& ctx) {
  auto state = diagnostics(ctx);
  if (!state) return std::unexpected(std::move(state.error()));
  DiagnosticsState& d = **state;
  // Held from the read through the save; otherwise a record_sent in between would have its changes
  // overwritten.
  auto lock = d.ideas_lock.lock_anyway();
  Ideas ideas = read_ideas(d.ideas_path);
  std::erase_if(ideas.waiting, [&](const Idea& idea) { return idea.id == a.id; });
  if (auto saved = save_ideas(d.ideas_path, ideas); !saved) return std::unexpected(std::move(saved.error()));
  return ideas;
}

Answer<ReportSendOutcome> diagnostics_send(const NoteOnlyArgs& a, CommandContext& ctx) {
  auto state = diagnostics(ctx);
  if (!state) return std::unexpected(std::move(state.error()));
  DiagnosticsState& d = **state;
  auto endpoint = diagnostics_endpoint(d.upload.update_check_address);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  auto report = take_held_report(d);
  if (!report) return std::unexpected(std::move(report.error()));
  ReportSendOutcome outcome = post_report(*endpoint, report_text(*report, a.note), d.upload);
  // An outcome other than "sent" is still an answer, not an error. Nothing is marked and the
  // report stays held, so the same one can be sent again.
  if (outcome.kind != "sent") return outcome;
  record_sent(d, *report);
  *d.held.lock_anyway() = std::nullopt;
  return outcome;
}

Answer<DiagnosticsFacts> diagnostics_state(CommandContext& ctx) {
  auto state = diagnostics(ctx);
  if (!state) return std::unexpected(std::move(state.error()));
  DiagnosticsState& d = **state;
  const std::uint64_t sent_upto = read_marks(d.sent_path).sent_upto;
  DiagnosticsFacts facts;
  // Strictly newer lines count: with a mark of 500, lines at 400, 500 and 620 give 1.
  for (const Line& line : read_log_lines(d.log->file())) facts.unsent += line.at > sent_upto ? 1 : 0;
  // Cleaned like a note before it is shown: with home /home/ann, /home/ann/logs/a.jsonl becomes
  // ~/logs/a.jsonl.
  facts.file = clean_diagnostic_text(text::lossy_utf8(d.log->file().string()), d.log->home(), 400);
  facts.gate = update_check_host(d.upload.update_check_address);
  return facts;
}

Answer<std::vector<DetectedAgent>> detect_agents(CommandContext&) {
  std::vector<DetectedAgent> out;
  for (const FoundAgent& agent : agents_detect())
    out.push_back(
        {agent.kind, agent.label, agent.path ? std::optional(text::lossy_utf8(agent.path->string())) : std::nullopt});
  return out;
}

// The build of the system: on Linux the kernel release's third number ("6.1.12-…" gives 12), none
// when the release has fewer than three.
Answer<std::optional<std::uint32_t>> windows_build(CommandContext&) {
  const auto release = os_release();
  if (!release) return std::optional<std::uint32_t>();
  std::string_view rest = *release;
  // Two rounds drop the first two numbers: "6.1.12-x" becomes "1.12-x", then "12-x".
  for (int piece = 0; piece < 2; ++piece) {
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) return std::optional<std::uint32_t>();
    rest.remove_prefix(dot + 1);
  }
  std::uint32_t build = 0;
  // Parsing stops at the first non-digit, so a suffix does no harm. A third piece that starts with
  // no digit, or a number too large for 32 bits, gives none.
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), build);
  if (ec != std::errc() || end == rest.data()) return std::optional<std::uint32_t>();
  return std::optional(build);
}

}  // namespace

// The strings are the names callers use and can differ from the function: "agents_detect" runs
// detect_agents, which itself calls agents_detect().
void register_diagnostics_commands(CommandRegistry& commands) {
  // Notes and crash offers touch one small file each; a trim reads at most 2 MiB.
  commands.add("diagnostics_note", diagnostics_note, {.work = Work::blocking});
  commands.add("diagnostics_crash", diagnostics_crash, {.work = Work::blocking});
  // Preparing asks each agent program for its version (5 s at most each); saving waits on the
  // person's dialog; sending waits on the endpoint (20 s at most).
  commands.add("diagnostics_prepare", diagnostics_prepare, {.work = Work::blocking});
  commands.add("diagnostics_text", diagnostics_text);
  commands.add("diagnostics_save", diagnostics_save, {.work = Work::blocking});
  commands.add("diagnostics_send", diagnostics_send, {.work = Work::blocking});
  commands.add("diagnostics_state", diagnostics_state, {.work = Work::blocking});
  commands.add("ideas_remove", ideas_remove, {.work = Work::blocking});
  commands.add("agents_detect", detect_agents);
  commands.add("windows_build", windows_build);
}

}  // namespace morvik::ide
