/*
 * Carries browser commands over one of two links and turns each answer into a value or an error
 * sentence for the thread that asked. A call makes a one-shot slot, hands the command to the host
 * or the socket, and blocks on the slot until it is filled, closed or the reply wait runs out. On
 * the socket side a map from command id to slot joins the callers to the code that reads incoming
 * messages; on the host side the completion object holds the slot itself. Messages that are no
 * reply but name a method go to the event channel instead.
 */
#include "ide/cdp/cdp_connection.hpp"

#include <utility>

#include "common/json/nlohmann.hpp"
#include "ide/cdp/cdp_socket_link.hpp"

namespace morvik::ide::cdp {

namespace detail {

// The first of fill, fill_text and close to set over_ under the mutex decides the answer; later
// ones change nothing, and the two fills then return false. The waiter is notified after the mutex
// is released, so it does not wake only to block on it.
bool ReplySlot::fill(CdpOutcome outcome) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (over_) return false;
    over_ = true;
    answer_.outcome = std::move(outcome);
  }
  done_.notify_all();
  return true;
}

bool ReplySlot::fill_text(std::expected<std::string, std::string> answer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (over_) return false;
    over_ = true;
    answer_.text = std::move(answer);
  }
  done_.notify_all();
  return true;
}

// Ends the wait with neither outcome nor text stored, which is how wait_for tells a dropped call
// from an answered one.
void ReplySlot::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (over_) return;
    over_ = true;
  }
  done_.notify_all();
}

ReplySlot::Wait ReplySlot::wait_for(std::chrono::milliseconds wait, Answer& out) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate makes an answer that came before the wait count at once, and a spurious wake-up
  // go back to waiting. A time-out leaves over_ unset, so a late fill still succeeds but nobody
  // reads it.
  if (!done_.wait_for(lock, wait, [&] { return over_; })) return Wait::timed_out;
  if (!answer_.outcome && !answer_.text) return Wait::closed;
  // The answer is moved out, so a slot serves a single successful wait.
  out = std::move(answer_);
  return Wait::answered;
}

}  // namespace detail

namespace {

constexpr std::string_view k_closed = "the browser connection is closed";
constexpr std::string_view k_connection_ended = "the browser closed the connection";

std::string no_answer(std::string_view method) { return "the browser did not answer " + std::string(method); }

}  // namespace

CdpDone::CdpDone(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
CdpDone::CdpDone(CdpDone&&) noexcept = default;
CdpDone& CdpDone::operator=(CdpDone&& other) noexcept {
  if (this != &other) {
    // The call this object stood for can no longer be answered through it, so its waiter is
    // released before the other slot is taken over.
    if (slot_) slot_->close();
    slot_ = std::move(other.slot_);
  }
  return *this;
}
CdpDone::~CdpDone() {
  if (slot_) slot_->close();
}
void CdpDone::result(std::string json_text) {
  // Emptying slot_ first makes a second result or error, and the destructor's close, do nothing.
  if (auto slot = std::exchange(slot_, nullptr)) slot->fill_text(std::move(json_text));
}
void CdpDone::error(std::string text) {
  if (auto slot = std::exchange(slot_, nullptr)) slot->fill_text(std::unexpected(std::move(text)));
}

CdpConnection::CdpConnection(CdpEvents events, CdpOptions options) : events_(std::move(events)), options_(options) {}

CdpConnection::~CdpConnection() {
  if (socket_) socket_->shutdown();
}

std::expected<std::shared_ptr<CdpConnection>, std::string> CdpConnection::connect(const std::string& address,
                                                                                  CdpOptions options) {
  CdpEvents events(k_cdp_event_capacity);
  auto link = open_socket_link(address, events, options.message_limit, options.reply_wait);
  if (!link) return std::unexpected(std::move(link.error()));
  std::shared_ptr<CdpConnection> connection(new CdpConnection(std::move(events), options));
  connection->socket_ = std::move(*link);
  return connection;
}

std::shared_ptr<CdpConnection> CdpConnection::over_host(std::shared_ptr<CdpHost> host, CdpEvents events,
                                                        CdpOptions options) {
  std::shared_ptr<CdpConnection> connection(new CdpConnection(std::move(events), options));
  connection->host_ = std::move(host);
  return connection;
}

CdpEventReceiver CdpConnection::subscribe() const { return events_.subscribe(); }
std::uint64_t CdpConnection::events_sent() const { return events_.sent(); }

CdpOutcome CdpConnection::call(std::string_view method, Json params) const {
  // Each factory sets just one of host_ and socket_, so a null host_ means the socket is there.
  return host_ ? call_host(method, params) : call_socket(method, params);
}

CdpOutcome CdpConnection::call_host(std::string_view method, const Json& params) const {
  auto slot = std::make_shared<detail::ReplySlot>();
  // The slot is shared with the completion, so a host that answers after the time-out still writes
  // to live memory. The reply wait starts only when this call returns.
  host_->call(std::string(method), params.dump(), CdpDone(slot));
  detail::ReplySlot::Answer answer;
  switch (slot->wait_for(options_.reply_wait, answer)) {
    case detail::ReplySlot::Wait::timed_out:
      return std::unexpected(no_answer(method));
    case detail::ReplySlot::Wait::closed:
      return std::unexpected(std::string(k_closed));
    case detail::ReplySlot::Wait::answered:
      break;
  }
  if (!answer.text) return std::move(*answer.outcome);
  if (!*answer.text) return std::unexpected(std::move(answer.text->error()));
  // The host hands over plain text; it is parsed here, on the caller's thread.
  auto read = json::parse_ordered(**answer.text);
  if (!read)
    return std::unexpected("the browser's answer to " + std::string(method) + " was unreadable: " + read.error());
  return std::move(*read);
}

CdpOutcome CdpConnection::call_socket(std::string_view method, const Json& params) const {
  // Calls waiting at the same time get different ids, so with 4 and 5 in flight the reply to 5 may
  // come first and still reach its own caller.
  const std::uint64_t id = socket_->next_id.fetch_add(1);
  auto slot = std::make_shared<detail::ReplySlot>();
  {
    auto pending = socket_->pending.lock();
    if (!pending) return std::unexpected(std::string("the browser connection is unavailable"));
    (**pending)[id] = slot;
  }
  // The entry is made before the command leaves, so a quick reply always finds its waiter; a
  // command that cannot leave takes its entry back at once.
  const auto forget = [&] {
    if (auto pending = socket_->pending.lock()) (*pending)->erase(id);
  };
  if (!socket_->send(cdp_command_text(id, method, params))) {
    forget();
    return std::unexpected(std::string(k_closed));
  }
  detail::ReplySlot::Answer answer;
  switch (slot->wait_for(options_.reply_wait, answer)) {
    case detail::ReplySlot::Wait::timed_out:
      // Without this an unanswered command would stay in the map; a reply that comes later finds
      // no entry and is dropped.
      forget();
      return std::unexpected(no_answer(method));
    case detail::ReplySlot::Wait::closed:
      return std::unexpected(std::string(k_closed));
    case detail::ReplySlot::Wait::answered:
      break;
  }
  return std::move(*answer.outcome);
}

std::string cdp_command_text(std::uint64_t id, std::string_view method, const Json& params) {
  Json command = Json::object();
  command["id"] = id;
  command["method"] = method;
  command["params"] = params;
  return command.dump();
}

CdpIncoming read_cdp_message(std::string_view text) {
  CdpIncoming incoming;
  // Text that does not parse becomes a JSON null, which is no object, so both members stay empty.
  const Json message = json::parse_ordered(text).value_or(nullptr);
  if (!message.is_object()) return incoming;
  const auto id = message.find("id");
  // An id of -1, 1.5 or "7" does not make a reply; such a message is still read as an event if it
  // has a method.
  const bool reply =
      id != message.end() && (id->is_number_unsigned() || (id->is_number_integer() && id->get<std::int64_t>() >= 0));
  if (reply) {
    // A reply with neither error nor result, such as {"id":7}, succeeds with an empty object. When
    // both are present, error wins.
    CdpReply reply{id->get<std::uint64_t>(), Json::object()};
    if (const auto error = message.find("error"); error != message.end()) {
      const auto words = error->is_object() ? error->find("message") : error->end();
      reply.outcome = std::unexpected(error->is_object() && words != error->end() && words->is_string()
                                          ? words->get<std::string>()
                                          : std::string("the browser refused it"));
    } else if (const auto result = message.find("result"); result != message.end()) {
      reply.outcome = *result;
    }
    incoming.reply = std::move(reply);
    return incoming;
  }
  const auto method = message.find("method");
  if (method != message.end() && method->is_string()) {
    const auto params = message.find("params");
    incoming.event = CdpEvent{method->get<std::string>(), params != message.end() ? *params : Json::object()};
  }
  return incoming;
}

void deliver_cdp_message(std::string_view text, CdpConnection::SocketLink& link, CdpEvents& events) {
  CdpIncoming incoming = read_cdp_message(text);
  if (incoming.reply) {
    std::shared_ptr<detail::ReplySlot> slot;
    {
      auto pending = link.pending.lock();
      if (!pending) return;
      const auto found = (*pending)->find(incoming.reply->id);
      if (found == (*pending)->end()) return;
      // The slot is taken out with its entry and filled after the map's lock is released, so a
      // second reply with the same id finds nothing.
      slot = std::move(found->second);
      (*pending)->erase(found);
    }
    slot->fill(std::move(incoming.reply->outcome));
  } else if (incoming.event) {
    events.send(std::move(*incoming.event));
  }
}

void fail_pending_calls(CdpConnection::SocketLink& link) {
  std::map<std::uint64_t, std::shared_ptr<detail::ReplySlot>> waiting;
  {
    auto pending = link.pending.lock();
    if (!pending) return;
    // Swapping empties the map in one step, and the waiters are then woken without its lock. A
    // slot that already has its answer keeps it.
    waiting.swap(**pending);
  }
  for (auto& [id, slot] : waiting) slot->fill(std::unexpected(std::string(k_connection_ended)));
}

}  // namespace morvik::ide::cdp
