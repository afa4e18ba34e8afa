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
#include "ide/c2/c2_event.hpp"
#include "ide/c2/c2_payload.hpp"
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

// A session's journal: its events in blocks that never move, so that an event once recorded stays
// where it was put and is read in place. The first block holds 64 events and each next one twice as
// many, up to 4,096, so that a long session asks the allocator for few large blocks; an event is made
// in its block only when it is recorded.
class C2Journal {
 public:
  template <class Journal, class Event>
  class Iterator {
   public:
    Iterator(Journal* journal, std::size_t at) : journal_(journal), at_(at) {}
    Event& operator*() const { return (*journal_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    Journal* journal_;
    std::size_t at_;
  };

  C2Journal() = default;
  ~C2Journal();
  C2Journal(const C2Journal&) = delete;
  C2Journal& operator=(const C2Journal&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  C2Event& operator[](std::size_t at) { return *place(at); }
  const C2Event& operator[](std::size_t at) const { return *place(at); }
  const C2Event& back() const { return (*this)[size_ - 1]; }
  // A new event at the end, default-made, for the caller to fill in place.
  C2Event& emplace_back();

  Iterator<C2Journal, C2Event> begin() { return {this, 0}; }
  Iterator<C2Journal, C2Event> end() { return {this, size_}; }
  Iterator<const C2Journal, const C2Event> begin() const { return {this, 0}; }
  Iterator<const C2Journal, const C2Event> end() const { return {this, size_}; }

 private:
  static constexpr std::size_t k_first_block = 64;
  static constexpr std::size_t k_doublings = 6;  // the largest block holds 64 << 6 events
  static constexpr std::size_t k_largest_block = k_first_block << k_doublings;
  // How many events the blocks before the first of the largest size hold.
  static constexpr std::size_t k_growing = k_first_block * ((std::size_t{1} << k_doublings) - 1);

  // The block the event numbered `at` (from 0) stands in, and its place there.
  static std::pair<std::size_t, std::size_t> block_of(std::size_t at);
  static std::size_t block_size(std::size_t block) {
    return k_first_block << (block < k_doublings ? block : k_doublings);
  }
  C2Event* place(std::size_t at) const {
    const auto [block, within] = block_of(at);
    return blocks_[block] + within;
  }

  std::vector<C2Event*> blocks_;  // storage for block_size(i) events each, made up to size_
  std::size_t size_ = 0;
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
  };

  std::string id;
  std::string label;
  std::filesystem::path path;  // the folder it works in
  std::optional<std::string> branch;
  std::optional<std::string> profile;
  bool confined = false;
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
  SharedText journal_id;  // the id as the journal's events share it
  C2EventSink sink;       // none: events are only journalled
};

using C2Sessions = sync::Poisonable<std::map<std::string, std::shared_ptr<StructuredSession>>>;

// The session, or ("unknown-session", "no session `{id}`"), also when the registry is poisoned.
std::expected<std::shared_ptr<StructuredSession>, RouteError> find_c2_session(C2Sessions& sessions,
                                                                              std::string_view id);

// The events of a session's journal after `since`, in order, and the journal's length as `next`:
// asking again with `since` set to `next` gives each event once.
struct C2EventsPage {
  std::vector<C2Event> events;
  std::uint64_t next = 0;
};
std::expected<C2EventsPage, RouteError> c2_events(C2Sessions& sessions, std::string_view id, std::uint64_t since);

// Journals the event with the session's id, the next number and the present time, hands it to the
// sink (under the journal lock, so the sink is handed the events in the journal's order; the sink
// never waits), and wakes whoever waits for news.
void record_route_event(StructuredSession& session, C2Kind kind);

// The journal held across a write to the agent and the events that say what was written, so that
// nothing the agent answers it with is journalled before them (the reader waits for the journal).
// Only a write of at most `k_held_write` bytes is made with the journal held: the agent's input
// takes that at once unless the agent left earlier input unread, so the reader is not kept from
// draining the agent's output while the agent waits for its own output to be read. For a longer
// write the journal is taken at the first record. Whoever waits for news is woken when it goes.
class JournalHold {
 public:
  static constexpr std::size_t k_held_write = 16 * 1024;

  JournalHold(StructuredSession& session, std::size_t written_bytes);
  ~JournalHold();
  JournalHold(const JournalHold&) = delete;
  JournalHold& operator=(const JournalHold&) = delete;
  // As record_route_event, the journal held from here on.
  void record(C2Kind kind);

 private:
  StructuredSession& session_;
  std::unique_lock<std::mutex> hold_;
};

}  // namespace morvik::ide
