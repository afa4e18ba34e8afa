#pragma once
// A session on the structured route as the commands that talk to it see it: its route state behind
// the route lock, the agent's input, and its journal of events. Sessions are found by id in the
// route's registry.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/agents/agent_kind.hpp"
#include "ide/c2/c2_event.hpp"
#include "ide/c2/c2_payload.hpp"
#include "ide/sessions/programs_at_work.hpp"
#include "ide/terminal/structured_input.hpp"
#include "platform/process.hpp"

namespace morvik::ide {

// The route's error record: {"code", "text"}.
struct RouteError {
  std::string code;
  std::string text;
};
// The record as compact JSON, which is how a route command's failure reaches the window.
std::string route_error_text(const RouteError& error);

// A message waiting for the running turn to end: its reference and the words to write.
struct QueuedMessage {
  std::string ref;
  std::string words;
  MessageRole role = MessageRole::person;  // who sent them, for the journal when they are written
};

// A permission request of Claude Code waiting for an answer: its own request id, the tool's input
// and the suggestions it offered (an array when there are any), as it sent them.
struct PendingPermission {
  std::string request_id;
  nlohmann::ordered_json input;
  nlohmann::ordered_json suggestions;
};

// A session's journal: every event recorded, as its c2-event payload, numbered from 1 by its place.
// The texts stand in blocks of their own that never move, so an event once recorded is read in
// place for as long as the journal lives; a text of more than a quarter of a block gets a block to
// itself, so little of a block is left unused.
class C2Journal {
 public:
  C2Journal() = default;
  C2Journal(const C2Journal&) = delete;
  C2Journal& operator=(const C2Journal&) = delete;

  std::size_t size() const { return events_.size(); }
  bool empty() const { return events_.empty(); }
  // The payload of the event numbered `at` + 1.
  std::string_view operator[](std::size_t at) const { return events_[at]; }
  std::string_view back() const { return events_.back(); }
  std::vector<std::string_view>::const_iterator begin() const { return events_.begin(); }
  std::vector<std::string_view>::const_iterator end() const { return events_.end(); }

  // Keeps a copy of `payload` as the next event's and answers the copy.
  std::string_view push_back(std::string_view payload);

  // Room the recording of an event may write its payload into before it is kept; the journal's
  // own, so that a session writes every payload into the same bytes.
  std::string& scratch() { return scratch_; }

 private:
  static constexpr std::size_t k_block = 64 * 1024;

  std::vector<std::string_view> events_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // where the next text goes in the last block of the usual size
  std::size_t room_ = 0;  // how much of that block is left
  std::string scratch_;
};

// What the program's session list shows of a structured session beside the route's own summary,
// fixed at its start.
struct StructuredListing {
  SessionRole role = SessionRole::agent;
  std::string repo_path;  // the repository it works for, or its folder when it works in a folder
  std::string repo_name;
  bool worktree = false;         // it works in a worktree made for it
  std::uint64_t started_at = 0;  // Unix seconds
  std::optional<std::string> project;
  std::optional<std::string> opened_by;
};

struct StructuredSession {
  struct Route {
    bool ended = false;
    bool stop_requested = false;  // c2_stop was asked
    bool turn_running = false;
    std::optional<std::chrono::steady_clock::time_point> turn_started;
    std::uint64_t message_counter = 0;
    std::deque<QueuedMessage> queue;
    // Open permission requests by permission id ("<session id>.p<n>", n counting from 1).
    std::map<std::string, PendingPermission> pending_permissions;
    std::uint64_t permission_counter = 0;
    std::optional<std::int32_t> exit_code;  // once its process was reaped, when it could be read
  };

  // Set before the session is shared and never changed after: read without a lock.
  std::string id;
  std::string label;
  std::filesystem::path path;  // the folder it works in
  std::optional<std::string> branch;
  std::optional<std::string> profile;
  bool confined = false;
  StructuredListing listing;
  C2Route route_info;
  sync::Poisonable<Route> route;  // the route lock
  StructuredInput input;          // its own lock, taken inside the route lock
  // Claude Code's process, leading a process group of its own; none once it was reaped.
  sync::Poisonable<std::optional<platform::Child>> process;

  // The journal: every event recorded, numbered from 1 and stamped. An event is never changed once
  // recorded and stays where it was put, so it is read in place once recorded.
  std::mutex journal_lock;
  std::condition_variable journal_changed;
  C2Journal journal;
  C2EventSink sink;  // none: events are only journalled
  // The events journalled and not yet handed to the sink, in the journal's order, and whether a
  // thread is handing them on now, both under the journal lock; and the events that thread is
  // handing on, its own while it does (their rooms kept from one handing to the next).
  struct Unsent {
    std::uint64_t seq = 0;
    std::string at;
    C2Kind kind;
    std::string_view payload;  // the journal's own text
  };
  std::vector<Unsent> unsent;
  bool handing_on = false;
  std::vector<Unsent> handing;
  // Where its program is kept as at work until it has been reaped; none keeps nothing.
  std::shared_ptr<ProgramsAtWork> at_work;
};

using C2Sessions = sync::Poisonable<std::map<std::string, std::shared_ptr<StructuredSession>>>;

// The session, or ("unknown-session", "no session `{id}`"), also when the registry is poisoned.
std::expected<std::shared_ptr<StructuredSession>, RouteError> find_c2_session(C2Sessions& sessions,
                                                                              std::string_view id);

// The events of a session's journal after `since`, in order, each as its c2-event payload, and the
// journal's length as `next`: asking again with `since` set to `next` gives each event once.
struct C2EventsPage {
  std::vector<json::Raw> events;
  std::uint64_t next = 0;
};
std::expected<C2EventsPage, RouteError> c2_events(C2Sessions& sessions, std::string_view id, std::uint64_t since);

// Journals the event with the session's id, the next number and the present time, written once as
// its payload, wakes whoever waits for news, and then hands it to the sink (hand_on_route_events).
// Call it with no lock of the session held; a caller that holds one journals with JournalHold, and
// hands on once it has let go.
void record_route_event(StructuredSession& session, C2Kind kind);

// Hands the sink every event journalled and not yet handed on, in the journal's order, one call at
// a time, with no lock of the session held during a call. Where another thread is handing on, it
// hands these on too and this returns at once. Call it with no lock of the session held.
void hand_on_route_events(StructuredSession& session);

// The journal held across a write to the agent and the events that say what was written, so that
// nothing the agent answers it with is journalled before them (the reader waits for the journal).
// Only a write of at most `k_held_write` bytes is made with the journal held: the agent's input
// takes that at once unless the agent left earlier input unread, so the reader is not kept from
// draining the agent's output while the agent waits for its own output to be read. For a longer
// write the journal is taken at the first record. Whoever waits for news is woken when it goes; the
// events are handed to the sink only by hand_on_route_events, which its owner calls once it holds
// no lock of the session.
class JournalHold {
 public:
  static constexpr std::size_t k_held_write = 16 * 1024;

  JournalHold(StructuredSession& session, std::size_t written_bytes);
  ~JournalHold();
  JournalHold(const JournalHold&) = delete;
  JournalHold& operator=(const JournalHold&) = delete;
  // Journals as record_route_event does, the journal held from here on; hands nothing on.
  void record(C2Kind kind);

 private:
  StructuredSession& session_;
  std::unique_lock<std::mutex> hold_;
};

}  // namespace morvik::ide
