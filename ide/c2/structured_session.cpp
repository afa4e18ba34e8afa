#include "ide/c2/structured_session.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "common/json/write.hpp"

namespace morvik::ide {
namespace {

// The time now in UTC to the second ("2025-03-07T09:05:02Z"); a thread writes the text of a second
// once however many events it stamps in it. The text is the thread's own until its next stamp.
std::string_view utc_stamp_now() {
  thread_local std::time_t last = -1;
  thread_local char text[32];
  thread_local std::size_t length = 0;
  // The clock of the last tick is enough for a time to the second, and cheaper to read.
  timespec tick{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &tick);
  const std::time_t now = std::max<std::time_t>(0, tick.tv_sec);
  if (now != last) {
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    last = now;
  }
  return {text, length};
}

constexpr std::size_t k_kept_scratch = 1024 * 1024;

}  // namespace

std::string_view C2Journal::push_back(std::string_view payload) {
  char* at = nullptr;
  if (payload.size() > k_block / 4) {
    // A block of its own; the room left in the block of the usual size stays for the texts after it.
    at = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(payload.size())).get();
  } else {
    if (payload.size() > room_) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(k_block));
      free_ = blocks_.back().get();
      room_ = k_block;
    }
    at = free_;
    free_ += payload.size();
    room_ -= payload.size();
  }
  if (!payload.empty()) std::memcpy(at, payload.data(), payload.size());
  return events_.emplace_back(at, payload.size());
}

std::string route_error_text(const RouteError& error) {
  json::Writer w;
  w.begin_object();
  w.key("code");
  w.string(error.code);
  w.key("text");
  w.string(error.text);
  w.end_object();
  return w.take();
}

std::expected<std::shared_ptr<StructuredSession>, RouteError> find_c2_session(C2Sessions& sessions,
                                                                              std::string_view id) {
  RouteError unknown{"unknown-session", "no session `" + std::string(id) + "`"};
  auto held = sessions.lock();
  if (!held) return std::unexpected(std::move(unknown));
  const auto found = (*held)->find(std::string(id));
  if (found == (*held)->end()) return std::unexpected(std::move(unknown));
  return found->second;
}

std::expected<C2EventsPage, RouteError> c2_events(C2Sessions& sessions, std::string_view id, std::uint64_t since) {
  auto found = find_c2_session(sessions, id);
  if (!found) return std::unexpected(std::move(found.error()));
  StructuredSession& session = **found;
  C2EventsPage page;
  const std::scoped_lock hold(session.journal_lock);
  // The event numbered n stands at n - 1.
  if (since < session.journal.size()) page.events.reserve(session.journal.size() - since);
  for (std::size_t at = since; at < session.journal.size(); ++at)
    page.events.push_back(json::Raw{std::string(session.journal[at])});
  page.next = session.journal.size();
  return page;
}

JournalHold::JournalHold(StructuredSession& session, std::size_t written_bytes)
    : session_(session), hold_(session.journal_lock, std::defer_lock) {
  if (written_bytes <= k_held_write) hold_.lock();
}

JournalHold::~JournalHold() {
  if (!hold_.owns_lock()) return;
  hold_.unlock();
  session_.journal_changed.notify_all();
}

void JournalHold::record(C2Kind kind) {
  if (!hold_.owns_lock()) hold_.lock();
  C2Journal& journal = session_.journal;
  const std::uint64_t seq = journal.size() + 1;
  const std::string_view at = utc_stamp_now();
  std::string& text = journal.scratch();
  text.clear();
  append_c2_event_payload(
      text, C2Recorded{session_.id, seq, at, session_.route_info, session_.profile, kind, {}, session_.label});
  const std::string_view payload = journal.push_back(text);
  // A payload of megabytes leaves no room of its size behind.
  if (text.capacity() > k_kept_scratch) std::string().swap(text);
  if (session_.sink) session_.unsent.push_back({seq, std::string(at), std::move(kind), payload});
}

void hand_on_route_events(StructuredSession& session) {
  if (!session.sink) return;
  std::unique_lock hold(session.journal_lock);
  if (session.handing_on) return;
  session.handing_on = true;
  // Whatever becomes of a call, the next thread to hand on may.
  struct Done {
    StructuredSession& session;
    std::unique_lock<std::mutex>& hold;
    ~Done() {
      if (!hold.owns_lock()) hold.lock();
      session.handing_on = false;
    }
  } done{session, hold};
  while (!session.unsent.empty()) {
    session.handing.swap(session.unsent);
    hold.unlock();
    for (const StructuredSession::Unsent& e : session.handing)
      session.sink(
          C2Recorded{session.id, e.seq, e.at, session.route_info, session.profile, e.kind, e.payload, session.label});
    session.handing.clear();
    hold.lock();
  }
}

void record_route_event(StructuredSession& session, C2Kind kind) {
  JournalHold(session, 0).record(std::move(kind));
  hand_on_route_events(session);
}

}  // namespace morvik::ide
