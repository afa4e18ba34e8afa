#include "ide/events/event_commands.hpp"

#include <deque>
#include <filesystem>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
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
  // A summary that opens with the person as its subject names them once: by their name.
  if (!event.label) {
    for (std::string_view opening : {"The person ", "the person "}) {
      if (summary.starts_with(opening)) return *subject + std::string(summary.substr(opening.size() - 1));
    }
  }
  return *subject + ": " + std::string(summary);
}

ShownEvent shown_event(Event event) {
  std::string sentence = event_sentence(event);
  return {std::move(event), std::move(sentence)};
}

namespace {

// The kind of the record that an act done by hand writes of itself, when it writes one.
std::string_view own_record_of(std::string_view action) {
  if (action == "repository.add" || action == "repository.remove") return "project-changed";
  if (action == "checkpoint.create") return "checkpoint";
  if (action == "session.start") return "session-started";
  return {};
}

// The action a by-hand mark ("acted", outcome "done") names, or empty for any other event.
std::string hand_action_of(const Event& event) {
  if (event.kind != "acted" || !event.payload) return {};
  const auto payload = json::parse(*event.payload);
  if (!payload || !payload->root().is_object()) return {};
  const json::Value* action = payload->root().find("action");
  const json::Value* outcome = payload->root().find("outcome");
  if (!action || !action->is_string() || !outcome || !outcome->is_string() || outcome->string() != "done") return {};
  return std::string(action->string());
}

bool same_place(const Event& a, const Event& b) {
  if (a.project && b.project) return *a.project == *b.project;
  if (a.repository && b.repository) return fs::same_path_key(*a.repository, *b.repository);
  return false;
}

// A sentence that says it was done by hand: ", by hand" before its closing full stop.
std::string by_hand(std::string sentence) {
  if (sentence.find("by hand") != std::string::npos) return sentence;
  if (sentence.ends_with('.')) sentence.pop_back();
  return sentence + ", by hand.";
}

// What a by-hand act did, as a sentence says it after who did it, with the place its mark names
// (a project, else a repository's folder): "created the project Lab". None for an act this does
// not know (an extension's, say).
std::optional<std::string> hand_act_words(std::string_view action, const Event& mark) {
  std::string place;
  if (mark.project && !mark.project->empty())
    place = *mark.project;
  else if (mark.repository && !mark.repository->empty()) {
    std::filesystem::path folder(*mark.repository);
    if (folder.filename().empty()) folder = folder.parent_path();
    place = folder.filename().string();
  }
  const auto at = [&](std::string_view lead, std::string_view none) {
    return place.empty() ? std::string(none) : std::string(lead) + place;
  };
  if (action == "project.create") return at("created the project ", "created a project");
  if (action == "repository.add") return at("added a repository to ", "added a repository");
  if (action == "repository.remove") return at("took a repository out of ", "took a repository out");
  if (action == "checkpoint.create") return at("took a checkpoint of ", "took a checkpoint");
  if (action == "session.start") return at("started an agent in ", "started an agent");
  return std::nullopt;
}

// A by-hand mark told on its own: who did what, by hand ("Ana created the project Lab, by hand.").
// Its summary reads "{who}: {title} — done by hand."; an act this does not know is told with its
// title as a menu names it ("Ana did this by hand: Export the report."). A summary in another shape
// is told as it is.
std::string lone_hand_sentence(const Event& mark, std::string_view action, std::string sentence) {
  constexpr std::string_view k_tail = " \u2014 done by hand.";
  const std::string_view summary = mark.summary;
  // Who: the person by name, else "You" (written "you" by earlier builds).
  for (const std::string& who :
       mark.by && !mark.by->empty() ? std::vector<std::string>{*mark.by} : std::vector<std::string>{"You", "you"}) {
    const std::string head = who + ": ";
    if (!summary.starts_with(head) || !summary.ends_with(k_tail) || summary.size() <= head.size() + k_tail.size())
      continue;
    const std::string subject = who == "you" ? std::string("You") : who;
    if (auto words = hand_act_words(action, mark)) return subject + " " + *words + ", by hand.";
    const std::string_view title = summary.substr(head.size(), summary.size() - head.size() - k_tail.size());
    return subject + " did this by hand: " + std::string(title) + (title.ends_with('.') ? "" : ".");
  }
  return sentence;
}

// The act's own record among those shown so far (oldest first) that a by-hand `mark` of it follows:
// of its kind, in its place, not already marked, and written at most a few seconds before it.
std::optional<std::size_t> record_told(const std::vector<ShownEvent>& shown, const std::vector<bool>& marked,
                                       const Event& mark, std::string_view own) {
  constexpr std::uint64_t k_hand_mark_lag = 5;
  for (std::size_t i = shown.size(); i-- > 0;) {
    const Event& e = shown[i].event;
    if (e.at + k_hand_mark_lag < mark.at) break;
    if (e.kind == own && e.at <= mark.at && !marked[i] && same_place(e, mark)) return i;
  }
  return std::nullopt;
}

// Whether the landing outcome `outcome` ("landed" or "landing-stopped") tells what the "checks"
// event `check` of the same session told: a landing stopped by its checks names them
// ("shop's checks (land:check) failed, so its work did not land."), and one that landed says its
// checks passed.
bool tells_the_check(const Event& outcome, const Event& check) {
  if (!outcome.session || outcome.session != check.session) return false;
  if (outcome.kind == "landed") return outcome.summary.find(", its checks passed") != std::string::npos;
  if (outcome.kind != "landing-stopped") return false;
  // "{repository}'s checks ({script})": the check's own opening.
  const std::size_t close = check.summary.find(") ");
  return close != std::string::npos && outcome.summary.find(check.summary.substr(0, close + 1)) != std::string::npos;
}

// The check that a landing outcome follows, among the events shown so far (oldest first): the
// latest "checks" event of its session since that session's last outcome, written at most a few
// minutes before it (a landing's merge, push and clean-up come between).
std::optional<std::size_t> check_told_by(const std::vector<ShownEvent>& shown, const Event& outcome) {
  constexpr std::uint64_t k_check_to_outcome = 600;
  for (std::size_t i = shown.size(); i-- > 0;) {
    const Event& e = shown[i].event;
    if (e.at + k_check_to_outcome < outcome.at) break;
    if (e.session != outcome.session) continue;
    if (e.kind == "landed" || e.kind == "landing-stopped") break;
    if (e.kind == "checks") return tells_the_check(outcome, e) ? std::optional<std::size_t>(i) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::vector<ShownEvent> shown_events(std::vector<Event> events) {
  std::vector<ShownEvent> out;
  std::vector<bool> marked;
  out.reserve(events.size());
  for (Event& e : events) {
    const std::string action = hand_action_of(e);
    const std::string_view own = own_record_of(action);
    // An act that wrote a record of its own is told by it; its by-hand mark adds only "by hand".
    if (const auto told = own.empty() ? std::nullopt : record_told(out, marked, e, own)) {
      out[*told].sentence = by_hand(std::move(out[*told].sentence));
      marked[*told] = true;
      continue;
    }
    // A landing that says how its checks went tells them once: the check's own line goes.
    if (e.kind == "landed" || e.kind == "landing-stopped") {
      if (const auto check = check_told_by(out, e)) {
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(*check));
        marked.erase(marked.begin() + static_cast<std::ptrdiff_t>(*check));
      }
    }
    out.push_back(shown_event(std::move(e)));
    if (!action.empty())
      out.back().sentence = lone_hand_sentence(out.back().event, action, std::move(out.back().sentence));
    marked.push_back(false);
  }
  return out;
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
      if (event.project == *project) return true;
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
