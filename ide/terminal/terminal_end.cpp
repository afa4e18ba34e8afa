#include "ide/terminal/terminal_end.hpp"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>

#include "common/fs/own_folder.hpp"
#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

constexpr auto k_stop_limit = std::chrono::seconds(3);
constexpr std::int64_t k_short_run_seconds = 10;
constexpr std::size_t k_note_screen_lines = 8;

// Takes the session's running side out of the terminal list, but only while it is still the one
// this thread waited for (a later launch under the same id must be left alone).
std::optional<TerminalProcess> take_terminal(TerminalRegistry& registry, std::string_view session_id,
                                             std::optional<std::uint32_t> only_pid) {
  auto terminals = registry.terminals.lock();
  if (!terminals) return std::nullopt;
  const auto it = (*terminals)->find(session_id);
  if (it == (*terminals)->end()) return std::nullopt;
  if (only_pid && it->second.process_id != only_pid) return std::nullopt;
  TerminalProcess taken = std::move(it->second);
  (*terminals)->erase(it);
  return taken;
}

// Whether the program is ending. Never destroyed: an exit-waiting thread may finish after the
// program's statics are gone.
struct Ending {
  std::mutex mutex;
  bool program_ending = false;
};

Ending& ending() {
  static auto* e = new Ending;
  return *e;
}

std::string summary_of(const Event& event, std::optional<int> code, bool by_closing) {
  const std::string label = event.label.value_or("");
  // Whatever code the program's own ending of it left, it ended because the program closed.
  if (by_closing) return "When the IDE closed, " + label + " ended with it.";
  if (code && *code != 0) return label + " ended with exit code " + std::to_string(*code) + ".";
  return label + " ended.";
}

}  // namespace

void note_program_ending() {
  Ending& e = ending();
  const std::lock_guard lock(e.mutex);
  e.program_ending = true;
}

bool program_ending() {
  Ending& e = ending();
  const std::lock_guard lock(e.mutex);
  return e.program_ending;
}

std::optional<std::string> next_screen_line(std::string_view text, std::size_t& position) {
  while (position <= text.size()) {
    const std::size_t end = std::min(text.find('\n', position), text.size());
    const std::string_view line = text::trim_white_space(text.substr(position, end - position));
    position = end + 1;
    if (!line.empty()) return std::string(line);
  }
  return std::nullopt;
}

std::optional<std::string> ending_note(SessionRole role, AgentKind agent, std::optional<int> code, bool asked,
                                       std::int64_t seconds_running, const std::function<std::string()>& screen_lines) {
  if (asked || !code || *code == 0) return std::nullopt;
  if (role != SessionRole::agent && role != SessionRole::orchestrator) return std::nullopt;
  const std::int64_t seconds = std::max<std::int64_t>(seconds_running, 0);
  std::string tail = ", " + std::to_string(seconds) + " seconds after it started";
  if (seconds <= k_short_run_seconds) {
    const std::string text = screen_lines ? screen_lines() : std::string();
    std::string said;
    std::size_t position = 0;
    while (auto line = next_screen_line(text, position)) said += (said.empty() ? "" : " / ") + *line;
    while (!said.empty() && said.back() == '.') said.pop_back();
    tail += said.empty() ? ", saying nothing on its screen" : ". Its screen said: " + said;
  }
  return std::string(role == SessionRole::orchestrator ? "An orchestrator" : "A helper") + "'s app (" +
         std::string(agent_kind_display_name(agent)) + ") ended with exit code " + std::to_string(*code) + tail + ".";
}

std::expected<void, std::string> stop_session_terminal(TerminalRegistry& registry, std::string_view session_id) {
  if (auto stopping = registry.stopping.lock()) (*stopping)->emplace(session_id);
  std::optional<TerminalProcess> entry;
  {
    auto terminals = registry.terminals.lock();
    if (!terminals) return std::unexpected(std::string("the terminal list is unavailable"));
    const auto it = (*terminals)->find(session_id);
    if (it == (*terminals)->end()) {
      return std::unexpected("session " + std::string(session_id) + " has already ended");
    }
    entry = std::move(it->second);
    (*terminals)->erase(it);
  }
  // Parent links break as soon as a parent ends, so the tree is read before anything is ended.
  std::vector<platform::ProcessHandle> descendants;
  if (entry->process_id) descendants = platform::process_descendants(*entry->process_id);
  if (const platform::Job* job = entry->job_or_null()) {
    (void)job->terminate(k_stop_limit);
  } else if (entry->killer) {
    entry->killer->signal(SIGKILL);
  }
  for (const platform::ProcessHandle& d : descendants) d.signal(SIGKILL);
  entry.reset();  // closes the input, ends what is left of the job, hangs the terminal up
  return {};
}

void stop_every_session_terminal(TerminalRegistry& registry) {
  std::vector<std::string> ids;
  if (auto terminals = registry.terminals.lock())
    for (const auto& [id, process] : **terminals) ids.push_back(id);
  for (const std::string& id : ids) (void)stop_session_terminal(registry, id);
}

void note_session_exit(SessionEndContext context, std::shared_ptr<platform::PtyChild> child, std::thread reader,
                       SharedScreen screen) {
  pthread_setname_np(pthread_self(), "terminal-exit");
  std::optional<int> code;
  try {
    if (auto waited = child->wait()) code = *waited;
    if (context.launched.valid()) context.launched.wait();
    std::optional<TerminalProcess> entry =
        take_terminal(*context.terminals, context.session_id, static_cast<std::uint32_t>(child->pid()));
    entry.reset();  // ends whatever the child left running in its job and closes the terminal
    if (reader.joinable()) reader.join();
    if (context.mark_ended) context.mark_ended(code);
    if (!context.key_file.empty()) (void)fs::remove_entry(context.key_file);
    bool stopped = false;
    if (auto stopping = context.terminals->stopping.lock()) stopped = (*stopping)->erase(context.session_id) > 0;
    // The program ending its sessions is asking them to end.
    const bool asked = stopped || program_ending();
    const auto now = static_cast<std::int64_t>(unix_seconds(context.clock->wall_now()));
    const auto note = ending_note(context.role, context.agent, code, asked, now - context.started_at, [&] {
      const auto found = find_terminal(*context.terminals, context.session_id);
      return found ? terminal_screen_text(**found, k_note_screen_lines) : std::string();
    });
    if (note && context.diagnostics) {
      log_diagnostic_note(*context.diagnostics, "helper", agent_kind_display_name(context.agent), *note);
    }
    if (context.ended_event && context.event_log) {
      Event event = *context.ended_event;
      event.summary = summary_of(event, code, !stopped && program_ending());
      // Its sentence then reads as a stop, whatever code the stop ended the program with.
      if (stopped) event.payload = std::string(k_stopped_payload);
      event.session = context.session_id;
      event.at = static_cast<std::uint64_t>(now);
      if (context.ended_told_only)
        context.event_log->tell(event);
      else
        record_event(*context.event_log, event);
    }
    if (context.change_notice) context.change_notice();
  } catch (const std::exception& e) {
    if (context.diagnostics) log_diagnostic_note(*context.diagnostics, "crash", "terminal end", e.what());
  }
  if (reader.joinable()) reader.join();
  announce_terminal_exit(*screen, code);
}

}  // namespace morvik::ide
