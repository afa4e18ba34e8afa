#pragma once
// One conversation with one browser page over the Chrome DevTools Protocol. Commands go out with
// an id and come back as a reply with the same id; events come unasked and reach every subscriber.
// Two links carry it: a WebSocket to the page's debugging address (`connect`), or a `CdpHost` that
// a page window of our own offers (`over_host`). Callers see one `call` and one event channel
// whatever the link.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/sync/broadcast.hpp"

namespace morvik::ide::cdp {

using Json = nlohmann::ordered_json;

// One protocol event: its name ("Runtime.bindingCalled") and its params (an empty object when the
// message had none).
struct CdpEvent {
  std::string method;
  Json params;
};
using CdpEvents = sync::Broadcast<CdpEvent>;
using CdpEventReceiver = sync::BroadcastReceiver<CdpEvent>;
// How many events a subscriber may fall behind before it loses the oldest.
inline constexpr std::size_t k_cdp_event_capacity = 512;

// The answer of one command: its result, or the sentence saying why there is none.
using CdpOutcome = std::expected<Json, std::string>;

namespace detail {
class ReplySlot;
}

// The one-shot completion of a host call. Invoke it once with the result's JSON text, or with
// an error text; dropping it uninvoked tells the caller that no answer will come. Safe to invoke or
// drop on any thread.
class CdpDone {
 public:
  explicit CdpDone(std::shared_ptr<detail::ReplySlot> slot);
  CdpDone(CdpDone&&) noexcept;
  CdpDone& operator=(CdpDone&&) noexcept;
  CdpDone(const CdpDone&) = delete;
  CdpDone& operator=(const CdpDone&) = delete;
  ~CdpDone();

  void result(std::string json_text);
  void error(std::string text);

 private:
  std::shared_ptr<detail::ReplySlot> slot_;
};

// What a page window of our own offers to carry its page's commands. `call` hands one command to
// the page and later completes `done` (or drops it); it must never block its caller for long. The
// host publishes the page's events on the sender it was given when it was made.
class CdpHost {
 public:
  virtual ~CdpHost() = default;
  virtual void call(std::string method, std::string params_json, CdpDone done) = 0;
};

struct CdpOptions {
  std::chrono::milliseconds reply_wait{std::chrono::seconds(30)};  // how long a call waits
  // The largest message the socket link reads; a bigger one ends the link. Screenshots of whole
  // pages run to tens of megabytes in one frame.
  std::size_t message_limit = std::size_t{64} << 20;
};

// Shared by every user; the link goes when the last user lets go. Every member is safe from any
// thread, and any number of calls may wait at once.
class CdpConnection : public std::enable_shared_from_this<CdpConnection> {
 public:
  // Opens a WebSocket to a page's debugging address ("ws://127.0.0.1:PORT/devtools/page/ID").
  // Fails with "could not reach the browser: " and the reason.
  static std::expected<std::shared_ptr<CdpConnection>, std::string> connect(const std::string& address,
                                                                            CdpOptions options = {});
  // A connection whose commands `host` carries and whose events come on `events` (which the host
  // publishes on).
  static std::shared_ptr<CdpConnection> over_host(std::shared_ptr<CdpHost> host, CdpEvents events,
                                                  CdpOptions options = {});
  ~CdpConnection();
  CdpConnection(const CdpConnection&) = delete;
  CdpConnection& operator=(const CdpConnection&) = delete;

  // Sends one command and waits for its answer: the result, the browser's refusal ("message" of its
  // error, else "the browser refused it"), "the browser did not answer METHOD" after the reply
  // wait, "the browser closed the connection" when the link ends while it waits, or "the browser
  // connection is closed" when the link is already gone.
  CdpOutcome call(std::string_view method, Json params) const;

  // A receiver of every event published from now on.
  CdpEventReceiver subscribe() const;
  // How many events have been published to subscribers so far (a receiver's `position` counts alike).
  std::uint64_t events_sent() const;

  struct SocketLink;  // the WebSocket side, defined with the WebSocket code

 private:
  CdpConnection(CdpEvents events, CdpOptions options);
  CdpOutcome call_host(std::string_view method, const Json& params) const;
  CdpOutcome call_socket(std::string_view method, const Json& params) const;

  CdpEvents events_;
  CdpOptions options_;
  std::shared_ptr<CdpHost> host_;
  std::shared_ptr<SocketLink> socket_;
};

inline CdpOutcome cdp_call(const CdpConnection& connection, std::string_view method, Json params) {
  return connection.call(method, std::move(params));
}

// The compact text of a command as it goes on the wire: {"id":N,"method":M,"params":P}.
std::string cdp_command_text(std::uint64_t id, std::string_view method, const Json& params);

// What one received text message is: a reply to call `id` (its outcome), an event, or nothing to
// act on (not JSON, or neither shape).
struct CdpReply {
  std::uint64_t id;
  CdpOutcome outcome;
};
struct CdpIncoming {
  std::optional<CdpReply> reply;
  std::optional<CdpEvent> event;
};
CdpIncoming read_cdp_message(std::string_view text);

}  // namespace morvik::ide::cdp
