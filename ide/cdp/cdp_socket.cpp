// The WebSocket link of a DevTools connection and the debugging port's HTTP exchange: the one
// translation unit that compiles Boost.Beast.

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "common/runtime/runtime.hpp"
#include "ide/cdp/cdp_socket_link.hpp"
#include "ide/cdp/debug_port.hpp"

namespace morvik::ide::cdp {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

struct WsAddress {
  std::string host;
  std::string port;
  std::string target;
};

std::expected<WsAddress, std::string> read_ws_address(std::string_view address) {
  constexpr std::string_view scheme = "ws://";
  if (!address.starts_with(scheme)) return std::unexpected("the address " + std::string(address) + " is not ws://");
  std::string_view rest = address.substr(scheme.size());
  const auto slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  WsAddress out;
  out.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  const auto colon = authority.rfind(':');
  out.host = std::string(authority.substr(0, colon));
  out.port = colon == std::string_view::npos ? "80" : std::string(authority.substr(colon + 1));
  if (out.host.empty() || out.port.empty())
    return std::unexpected("the address " + std::string(address) + " names no host");
  return out;
}

// One reader and one writer on one socket, both on the link's own I/O thread. The thread holds
// the link until the socket is closed and the last operation on it has finished.
class BeastLink final : public CdpConnection::SocketLink, public std::enable_shared_from_this<BeastLink> {
 public:
  BeastLink(CdpEvents events, std::size_t message_limit) : ws_(io_), events_(std::move(events)) {
    ws_.read_message_max(message_limit);
    ws_.auto_fragment(false);
  }

  std::expected<void, std::string> open(const WsAddress& address) {
    beast::error_code ec;
    tcp::resolver resolver(io_);
    const auto endpoints = resolver.resolve(address.host, address.port, ec);
    if (!ec) asio::connect(beast::get_lowest_layer(ws_), endpoints, ec);
    // No Origin header and no sub-protocol: Chromium refuses a handshake that names an origin it
    // was not told to allow.
    if (!ec) ws_.handshake(address.host + ":" + address.port, address.target, ec);
    if (ec) return std::unexpected(ec.message());
    ws_.text(true);
    return {};
  }

  void start() {
    auto self = shared_from_this();
    read_next();
    runtime::spawn_thread("cdp-link", [self] { self->io_.run(); });
  }

  bool send(std::string text) override {
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(text));
      if (writing_) return true;
      writing_ = true;
      // Posted under the lock: work posted before `stop` marks the link closed always runs, so
      // nothing is left in the queue holding the link once its thread has ended.
      asio::post(io_, [self = shared_from_this()] { self->write_next(); });
    }
    return true;
  }

  void shutdown() override {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (!closed_) asio::post(io_, [self = shared_from_this()] { self->stop(); });
  }

 private:
  void write_next() {
    const std::string* next;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (closed_ || queue_.empty()) {
        writing_ = false;
        return;
      }
      next = &queue_.front();  // stays put: a deque keeps its elements where they are
    }
    ws_.async_write(asio::buffer(*next), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->stop();
      {
        std::lock_guard<std::mutex> lock(self->queue_mutex_);
        if (!self->queue_.empty()) self->queue_.pop_front();
      }
      self->write_next();
    });
  }

  void read_next() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->stop();
      if (self->ws_.got_text() && self->events_) {
        deliver_cdp_message(beast::buffers_to_string(self->buffer_.data()), *self, *self->events_);
      }
      self->buffer_.consume(self->buffer_.size());
      self->read_next();
    });
  }

  // The link is over: no command leaves any more, every waiting call hears that the browser closed
  // the connection, the event channel loses this sender, and the socket closes. Runs on the I/O
  // thread; a second run does nothing.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (closed_) return;
      closed_ = true;
    }
    fail_pending_calls(*this);
    events_.reset();
    busy_.reset();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close(ignored);
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> busy_ = asio::make_work_guard(io_);
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  std::optional<CdpEvents> events_;  // I/O thread only
  std::mutex queue_mutex_;
  std::deque<std::string> queue_;  // guarded by queue_mutex_; the front is being written
  bool writing_ = false;           // guarded by queue_mutex_
  bool closed_ = false;            // guarded by queue_mutex_
};

}  // namespace

std::expected<std::shared_ptr<CdpConnection::SocketLink>, std::string> open_socket_link(const std::string& address,
                                                                                        CdpEvents events,
                                                                                        std::size_t message_limit) {
  const auto where = read_ws_address(address);
  if (!where) return std::unexpected("could not reach the browser: " + where.error());
  auto link = std::make_shared<BeastLink>(std::move(events), message_limit);
  if (auto opened = link->open(*where); !opened)
    return std::unexpected("could not reach the browser: " + opened.error());
  link->start();
  return link;
}

std::expected<std::string, std::string> debug_port_request(std::uint16_t port, std::string_view method,
                                                           std::string_view path, std::chrono::milliseconds deadline) {
  asio::io_context io;
  tcp::socket socket(io);
  const std::string request = std::string(method) + " " + std::string(path) +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  std::string received;
  std::array<char, 16384> piece;
  std::optional<std::expected<std::string, std::string>> answer;
  std::function<void()> read_more = [&] {
    socket.async_read_some(asio::buffer(piece), [&](beast::error_code ec, std::size_t n) {
      if (n > 0) {
        received.append(piece.data(), n);
        if (auto body = cdp_answer_body(received)) return void(answer = std::move(*body));
      }
      if (ec == asio::error::eof) {
        auto body = cdp_answer_body(received);
        answer = body ? std::expected<std::string, std::string>(std::move(*body))
                      : std::unexpected(std::string("the browser sent no answer"));
        return;
      }
      if (ec) return void(answer = std::unexpected(ec.message()));
      read_more();
    });
  };
  socket.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), [&](beast::error_code ec) {
    if (ec) return void(answer = std::unexpected("the browser's debugging port is not answering: " + ec.message()));
    asio::async_write(socket, asio::buffer(request), [&](beast::error_code ec, std::size_t n) {
      if (ec || n == 0) return void(answer = std::unexpected(ec ? ec.message() : std::string("nothing was written")));
      read_more();
    });
  });
  io.run_for(deadline);
  if (!answer) return std::unexpected(std::string("the browser's debugging port did not answer"));
  return std::move(*answer);
}

}  // namespace morvik::ide::cdp
