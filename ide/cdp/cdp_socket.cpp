// The WebSocket link of a DevTools connection and the debugging port's HTTP exchange: the one
// translation unit that compiles Boost.Beast.

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/async_result.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <random>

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

// How long Beast's own control frames (a pong, a close) may wait to go out.
constexpr std::chrono::milliseconds k_control_frame_wait{5000};

// A TCP socket that any thread may write to, one writer at a time, while its reads stay on the
// link's own I/O thread. The WebSocket stream reads through it and writes its own control frames
// through it; the link writes its commands through it from the caller's thread, so a call is not
// handed over to the I/O thread before it leaves. Writes go on the socket's descriptor directly,
// never through the asio object the reader uses, and the socket is closed only by a writer's turn.
class SharedSocket {
 public:
  using executor_type = tcp::socket::executor_type;

  explicit SharedSocket(asio::io_context& io) : socket_(io) {}
  executor_type get_executor() { return socket_.get_executor(); }
  // The plain socket, to connect; before the link starts only.
  tcp::socket& unshared() { return socket_; }

  // The handshake's reads and writes, before the link starts.
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    return socket_.read_some(buffers);
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, beast::error_code& ec) {
    return socket_.read_some(buffers, ec);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    return socket_.write_some(buffers);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, beast::error_code& ec) {
    return socket_.write_some(buffers, ec);
  }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return socket_.async_read_some(buffers, std::forward<Token>(token));
  }
  // Beast's own frames: written whole at once on the I/O thread, the completion posted.
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(beast::error_code, std::size_t)>(
        [this](auto handler, const Buffers& buffers) {
          beast::error_code ec;
          std::size_t written = 0;
          for (const asio::const_buffer piece : beast::buffers_range_ref(buffers)) {
            if (!ec) written += write_whole(piece, k_control_frame_wait, ec);
          }
          asio::post(socket_.get_executor(), beast::bind_front_handler(std::move(handler), ec, written));
        },
        token, buffers);
  }

  // Writes every byte before another writer may start, or fails: when the socket is closed, when
  // the turn to write does not come within `wait`, or when the peer takes nothing for `wait`. A
  // message cut off part way cannot be taken back, so that last failure shuts the socket down.
  std::size_t write_whole(asio::const_buffer bytes, std::chrono::milliseconds wait, beast::error_code& ec) {
    {
      std::unique_lock lock(turn_);
      if (!turn_free_.wait_for(lock, wait, [this] { return !writing_; })) {
        ec = asio::error::timed_out;
        return 0;
      }
      if (closed_) {
        ec = asio::error::bad_descriptor;
        return 0;
      }
      writing_ = true;
    }
    const std::size_t written = send_whole(bytes, wait, ec);
    {
      std::lock_guard lock(turn_);
      writing_ = false;
    }
    turn_free_.notify_one();
    return written;
  }

  // Ends both directions; any thread. A read or write under way fails, later writes too.
  void shut_down() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
  }
  // Closes the socket once no writer is on it; later writes fail.
  void close() {
    {
      std::unique_lock lock(turn_);
      turn_free_.wait(lock, [this] { return !writing_; });
      closed_ = true;
      beast::error_code ignored;
      socket_.close(ignored);
    }
    turn_free_.notify_all();  // the writers waiting fail at once
  }

 private:
  // The writing itself, the turn held.
  std::size_t send_whole(asio::const_buffer bytes, std::chrono::milliseconds wait, beast::error_code& ec) {
    const auto* next = static_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t sent = ::send(socket_.native_handle(), next, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        next += sent;
        left -= static_cast<std::size_t>(sent);
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd writable{.fd = socket_.native_handle(), .events = POLLOUT, .revents = 0};
        const int ready = ::poll(&writable, 1, static_cast<int>(wait.count()));
        if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
        ec = asio::error::timed_out;
      } else {
        ec = beast::error_code(sent < 0 ? errno : EPIPE, boost::system::system_category());
      }
      if (left != bytes.size()) shut_down();
      return bytes.size() - left;
    }
    return bytes.size();
  }

  tcp::socket socket_;
  // The turn to write: a flag under a mutex, waited for on a condition, rather than a timed mutex,
  // whose timed wait libstdc++ makes with pthread_mutex_clocklock, a call ThreadSanitizer does not
  // see (to it every turn looked unlocked and everything done in it unguarded).
  std::mutex turn_;
  std::condition_variable turn_free_;
  bool writing_ = false;  // guarded by turn_
  bool closed_ = false;   // guarded by turn_
};

// What Beast does with the socket when the WebSocket closes or fails: the reader's end shuts it
// down, and the link closes it after.
template <class Handler>
void async_teardown(beast::role_type, SharedSocket& socket, Handler&& handler) {
  socket.shut_down();
  asio::post(socket.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), beast::error_code{}));
}
void beast_close_socket(SharedSocket& socket) { socket.close(); }

// One client text frame (RFC 6455): final, masked with `mask` as every client frame must be.
std::string client_text_frame(std::string_view payload, const std::array<unsigned char, 4>& mask) {
  std::string frame;
  frame.reserve(payload.size() + 14);
  frame.push_back(static_cast<char>(0x81));
  const std::uint64_t size = payload.size();
  if (size < 126) {
    frame.push_back(static_cast<char>(0x80 | size));
  } else if (size <= 0xffff) {
    frame.push_back(static_cast<char>(0x80 | 126));
    for (int shift = 8; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xff));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xff));
  }
  frame.append(reinterpret_cast<const char*>(mask.data()), mask.size());
  const std::size_t start = frame.size();
  frame.append(payload);
  for (std::size_t i = 0; i < payload.size(); ++i) frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i % 4]);
  return frame;
}

std::array<unsigned char, 4> next_mask() {
  thread_local std::mt19937 made(std::random_device{}());
  const std::uint32_t bits = made();
  return {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
          static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
}

// One socket: the reader on the link's own I/O thread, each command written from its caller's
// thread. The thread holds the link until the socket is closed and the last operation on it has
// finished.
class BeastLink final : public CdpConnection::SocketLink, public std::enable_shared_from_this<BeastLink> {
 public:
  BeastLink(CdpEvents events, std::size_t message_limit, std::chrono::milliseconds write_wait)
      : ws_(io_), events_(std::move(events)), write_wait_(write_wait) {
    ws_.read_message_max(message_limit);
  }

  std::expected<void, std::string> open(const WsAddress& address) {
    beast::error_code ec;
    tcp::resolver resolver(io_);
    const auto endpoints = resolver.resolve(address.host, address.port, ec);
    if (!ec) asio::connect(ws_.next_layer().unshared(), endpoints, ec);
    // No Origin header and no sub-protocol: Chromium refuses a handshake that names an origin it
    // was not told to allow.
    if (!ec) ws_.handshake(address.host + ":" + address.port, address.target, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
  }

  void start() {
    auto self = shared_from_this();
    read_next();
    runtime::spawn_thread("cdp-link", [self] { self->io_.run(); });
  }

  bool send(std::string text) override {
    const std::string frame = client_text_frame(text, next_mask());
    beast::error_code ec;
    ws_.next_layer().write_whole(asio::buffer(frame), write_wait_, ec);
    return !ec;
  }

  void shutdown() override {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Posted under the lock: work posted before `stop` marks the link closed always runs, so
    // nothing is left on the I/O context holding the link once its thread has ended.
    if (!closed_) asio::post(io_, [self = shared_from_this()] { self->stop(); });
  }

 private:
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
  // thread; a second run does nothing. The socket is shut down before the waiting calls are failed,
  // so a call that registers after them cannot send.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      if (closed_) return;
      closed_ = true;
    }
    ws_.next_layer().shut_down();
    fail_pending_calls(*this);
    events_.reset();
    busy_.reset();
    ws_.next_layer().close();
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> busy_ = asio::make_work_guard(io_);
  websocket::stream<SharedSocket> ws_;
  beast::flat_buffer buffer_;        // I/O thread only
  std::optional<CdpEvents> events_;  // I/O thread only
  const std::chrono::milliseconds write_wait_;
  std::mutex state_mutex_;
  bool closed_ = false;  // guarded by state_mutex_
};

}  // namespace

std::expected<std::shared_ptr<CdpConnection::SocketLink>, std::string> open_socket_link(
    const std::string& address, CdpEvents events, std::size_t message_limit, std::chrono::milliseconds write_wait) {
  const auto where = read_ws_address(address);
  if (!where) return std::unexpected("could not reach the browser: " + where.error());
  auto link = std::make_shared<BeastLink>(std::move(events), message_limit, write_wait);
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
