#include "ide/events/event_commands.hpp"

#include <deque>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/command/registry.hpp"
#include "ide/events/event_log_files.hpp"
#include "ide/events/events_context.hpp"
#include "ide/events/history_reads.hpp"

namespace morvik::ide {

const json::Record<EventsAnswer>& json_codec(json::Tag<EventsAnswer>) {
  static const auto codec = json::Record<EventsAnswer>("EventsAnswer")
                                .field("file", &EventsAnswer::file)
                                .field("problem", &EventsAnswer::problem)
                                .field("events", &EventsAnswer::events);
  return codec;
}

std::string event_sentence(const Event& event) {
  const std::optional<std::string>& subject = event.label ? event.label : event.by;
  if (event.kind == "session-ended" && event.payload == k_stopped_payload) {
    return (subject && !subject->empty() ? *subject : std::string("The session")) + " was stopped.";
  }
  std::string_view summary = text::trim_white_space(event.summary);
  if (summary.empty()) return subject ? *subject + ": " + event.kind + "." : event.kind + ".";
  if (!subject || subject->empty() || summary.find(*subject) != std::string_view::npos) return std::string(summary);
  return *subject + ": " + std::string(summary);
}

ShownEvent shown_event(Event event) {
  std::string sentence = event_sentence(event);
  return {std::move(event), std::move(sentence)};
}

const json::Record<ShownEvent>& json_codec(json::Tag<ShownEvent>) {
  static const auto codec =
      json::Record<ShownEvent>("ShownEvent").field("sentence", &ShownEvent::sentence).flatten(&ShownEvent::event);
  return codec;
}

std::expected<EventsAnswer, std::string> events_list(const EventsContext& events,
                                                     const std::optional<std::string>& project, std::uint64_t since) {
  const EventLog& log = *events.log;
  EventsAnswer answer;
  if (!project) {
    answer.events = events_since(log, since);
  } else {
    if (!events.project_repositories) return std::unexpected(std::string(k_not_built_yet));
    auto repositories = events.project_repositories(*project);
    if (!repositories) return std::unexpected(std::move(repositories.error()));
    answer.events = events_since(log, since, [&](const Event& event) {
      if (event.project) return *event.project == *project;
      if (!event.repository) return false;
      for (const std::string& folder : *repositories) {
        if (fs::same_path_key(folder, *event.repository)) return true;
      }
      return false;
    });
  }
  answer.problem = log.problem();
  answer.file = text::lossy_utf8(log.path().native());
  return answer;
}

std::vector<Event> events_history(const std::filesystem::path& log_file, std::uint64_t from, std::uint64_t to) {
  std::vector<std::filesystem::path> files = event_log_files(log_file);
  files.push_back(log_file);
  const std::size_t n = files.size();
  std::vector<std::optional<std::uint64_t>> first(n);
  for (std::size_t i = 0; i < n; ++i) first[i] = first_event_time(files[i]);

  std::deque<Event> kept;
  std::vector<std::string> earlier_read;
  for (std::size_t i = 0; i < n; ++i) {
    if (first[i] && *first[i] > to) continue;
    if (i + 1 < n && first[i + 1] && *first[i + 1] < from) continue;
    // Never through a link, nor from anything but a regular file.
    const auto read = fs::for_each_state_line(files[i], [&](std::string_view line) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      auto event = deserialize_event(line);
      if (!event || event->at < from || event->at > to) return true;
      kept.push_back(std::move(*event));
      if (kept.size() > k_history_answer_limit) kept.pop_front();
      return true;
    });
    if (!read) continue;
    // Neither the current file nor the newest earlier one: older history.
    if (i + 2 < n) earlier_read.push_back(text::lossy_utf8(files[i].filename().native()));
  }
  if (!earlier_read.empty()) {
    append_history_reads(log_file, {HistoryRead{now_secs(), "the person", "through the IDE", earlier_read, {}}});
  }
  return {std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end())};
}

namespace {

struct ListArgs {
  std::optional<std::string> project;
  std::optional<std::uint64_t> since;
};
const json::Record<ListArgs>& json_codec(json::Tag<ListArgs>) {
  static const auto codec = json::Record<ListArgs>("EventsListArgs")
                                .field("project", &ListArgs::project, json::optional)
                                .field("since", &ListArgs::since, json::optional);
  return codec;
}

// The events answers as the window reads them: each event with its sentence.
struct ShownEvents {
  std::string file;
  std::optional<std::string> problem;
  std::vector<ShownEvent> events;
};
const json::Record<ShownEvents>& json_codec(json::Tag<ShownEvents>) {
  static const auto codec = json::Record<ShownEvents>("ShownEvents")
                                .field("file", &ShownEvents::file)
                                .field("problem", &ShownEvents::problem)
                                .field("events", &ShownEvents::events);
  return codec;
}

std::vector<ShownEvent> shown_events(std::vector<Event> events) {
  std::vector<ShownEvent> out;
  out.reserve(events.size());
  for (Event& e : events) out.push_back(shown_event(std::move(e)));
  return out;
}

struct HistoryArgs {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};
const json::Record<HistoryArgs>& json_codec(json::Tag<HistoryArgs>) {
  static const auto codec =
      json::Record<HistoryArgs>("EventsHistoryArgs").field("from", &HistoryArgs::from).field("to", &HistoryArgs::to);
  return codec;
}

std::expected<ShownEvents, std::string> list(const ListArgs& a, CommandContext& ctx) {
  auto events = ctx.state<EventsContext>();
  if (!events || !events->log) return std::unexpected(std::string(k_not_built_yet));
  auto answer = events_list(*events, a.project, a.since.value_or(0));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return ShownEvents{std::move(answer->file), std::move(answer->problem), shown_events(std::move(answer->events))};
}

std::expected<std::vector<ShownEvent>, std::string> history(const HistoryArgs& a, CommandContext& ctx) {
  auto events = ctx.state<EventsContext>();
  if (!events || !events->log) return std::unexpected(std::string(k_not_built_yet));
  return shown_events(events_history(events->log->path(), a.from, a.to));
}

std::expected<std::vector<ToolCallRecord>, std::string> tool_calls(CommandContext& ctx) {
  auto events = ctx.state<EventsContext>();
  if (!events || !events->tool_calls) return std::unexpected(std::string(k_not_built_yet));
  return tool_calls_copy(*events->tool_calls);
}

}  // namespace

void register_event_commands(CommandRegistry& commands) {
  commands.add("events_list", list);
  commands.add("tool_calls", tool_calls);
  commands.add("events_history", history, {.work = Work::blocking, .stopped = "reading the history"});
}

}  // namespace morvik::ide
