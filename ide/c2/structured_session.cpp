#include "ide/c2/structured_session.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <ctime>
#include <new>

#include "common/json/write.hpp"

namespace morvik::ide {
namespace {

// The time now in UTC to the second ("2025-03-07T09:05:02Z"); a thread writes the text of a second
// once however many events it stamps in it, and those events share it.
const SharedText& utc_stamp_now() {
  thread_local std::time_t last = -1;
  thread_local SharedText text;
  // The clock of the last tick is enough for a time to the second, and cheaper to read.
  timespec tick{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &tick);
  const std::time_t now = std::max<std::time_t>(0, tick.tv_sec);
  if (now != last) {
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    text = std::string(stamp, std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc));
    last = now;
  }
  return text;
}

}  // namespace

C2Journal::~C2Journal() {
  for (std::size_t at = 0; at < size_; ++at) place(at)->~C2Event();
  for (std::size_t block = 0; block < blocks_.size(); ++block)
    ::operator delete(blocks_[block], block_size(block) * sizeof(C2Event));
}

std::pair<std::size_t, std::size_t> C2Journal::block_of(std::size_t at) {
  if (at >= k_growing) {
    const std::size_t past = at - k_growing;
    return {k_doublings + past / k_largest_block, past % k_largest_block};
  }
  // Block b starts at 64 * (2^b - 1).
  const auto block = static_cast<std::size_t>(std::bit_width(at / k_first_block + 1) - 1);
  return {block, at - k_first_block * ((std::size_t{1} << block) - 1)};
}

C2Event& C2Journal::emplace_back() {
  const auto [block, within] = block_of(size_);
  if (block == blocks_.size())
    blocks_.push_back(static_cast<C2Event*>(::operator new(block_size(block) * sizeof(C2Event))));
  C2Event* event = new (blocks_[block] + within) C2Event();
  ++size_;
  return *event;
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
  for (std::size_t at = since; at < session.journal.size(); ++at) page.events.push_back(session.journal[at]);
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
  C2Event& event = session_.journal.emplace_back();
  if (session_.journal_id.view() != session_.id) session_.journal_id = session_.id;
  event.session = session_.journal_id;
  event.seq = session_.journal.size();
  event.at = utc_stamp_now();
  event.route = session_.route_info;
  event.profile = session_.profile;
  event.kind = std::move(kind);
  if (session_.sink) session_.sink(event);
}

void record_route_event(StructuredSession& session, C2Kind kind) { JournalHold(session, 0).record(std::move(kind)); }

}  // namespace morvik::ide
