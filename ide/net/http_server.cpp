#include "ide/net/http_server.hpp"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "common/runtime/runtime.hpp"
#include "common/text/ascii.hpp"
#include "ide/net/wake_pipe.hpp"
#include "platform/unique_fd.hpp"

namespace morvik::net {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t k_read_size = 16 * 1024;
// How much of a refused request's body is read and dropped while the refusal lingers, so that the
// client reads the refusal rather than a reset.
constexpr std::size_t k_linger_bytes = 64 * 1024;
// How many connections are taken from the system's queue between two looks at the waiting ones.
constexpr int k_accepts_per_round = 16;
// How long a thread that served a connection waits for the next one before it ends.
constexpr auto k_thread_idle_time = 2s;
// A body at least this large gives its memory back to the system once its connection lets go of it.
constexpr std::size_t k_large_body = std::size_t{1} << 20;

constexpr std::string_view k_too_many = "Too many requests at once; try again once one is answered.";

std::string_view reason_of(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 421:
      return "Misdirected Request";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

// The status line and fields of an answer; a body's length unless it streams or its fields name
// one (an answer to HEAD, which sends no body, may give the length a GET's body would have).
std::string head_of(const HttpAnswer& answer, bool closing) {
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + std::string(reason_of(answer.status)) + "\r\n";
  if (!answer.content_type.empty()) out += "Content-Type: " + answer.content_type + "\r\n";
  bool length_given = false;
  for (const auto& [name, value] : answer.fields) {
    out += name + ": " + value + "\r\n";
    length_given = length_given || text::ascii_lower(name) == "content-length";
  }
  if (answer.hand_over)
    out += "Transfer-Encoding: chunked\r\n";
  else if (!length_given)
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  if (closing) out += "Connection: close\r\n";
  out += "\r\n";
  return out;
}

using Fd = platform::UniqueFd;

std::pair<std::string, std::uint16_t> address_text(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return {text, ntohs(address.sin_port)};
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, poll_timeout(deadline));
    if (ready > 0) return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
    if (ready < 0 && errno == EINTR) continue;
    if (Clock::now() >= deadline) return false;
  }
}

// Sends all of `bytes`, each wait for room no longer than `time`.
bool send_all(int fd, std::string_view bytes, std::chrono::milliseconds time) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, Clock::now() + time)) continue;
    return false;
  }
  return true;
}

}  // namespace

HttpAnswer plain_answer(int status, std::string_view text) {
  HttpAnswer answer;
  answer.status = status;
  if (!text.empty()) {
    answer.content_type = "text/plain; charset=utf-8";
    answer.body = std::string(text);
  }
  return answer;
}

// What the connections let in hold: how many connections and body bytes each holder has, and the
// body bytes of all. Its lock is taken alone, never while another is waited for.
struct Holdings {
  std::size_t holder_connections = 0;
  std::size_t body_memory = 0;
  std::size_t holder_body_memory = 0;

  struct Use {
    std::size_t connections = 0;
    std::size_t body = 0;
  };
  // One connection's body: its bytes, and, while they are read on the connection's own thread, its
  // socket, by which a holder that needs the room more can cut it short.
  struct Body {
    std::string holder;
    std::size_t bytes = 0;
    int reading_fd = -1;
    std::atomic<bool> cut = false;
  };
  std::mutex mutex;
  std::condition_variable given_back;  // a body given back, or one cut short
  std::unordered_map<std::string, Use> uses;
  std::vector<Body*> reading;
  std::size_t body = 0;
  std::size_t claimed = 0;  // promised to bodies that wait for room being given back
  std::size_t cut = 0;      // of `body`, what bodies cut short have still to give back
  std::size_t most = 0;     // the most `body` ever was
  bool stopping = false;    // the server stops: no body waits for room any longer

  std::size_t held_by(const std::string& holder) const {
    const auto found = uses.find(holder);
    return found == uses.end() ? 0 : found->second.body;
  }
};

enum class Shortfall : std::uint8_t { none, holder, all, room_coming };

// A connection's share of what its holder holds: the connection itself and its body's bytes, given
// back when the connection lets go of them or ends. The empty holder's share counts its body among
// all the bodies only.
//
// Room goes first to those that hold least: a body the whole has no room for cuts short, while they
// are read, the bodies of holders that hold more than its own holder will (the most first), and
// waits for them to give their bytes back; bodies being cut short count as still held until then,
// so the whole never holds more than it may.
class Share {
 public:
  Share() = default;
  Share(Share&& other) noexcept { *this = std::move(other); }
  Share& operator=(Share&& other) noexcept {
    if (this != &other) {
      release();
      holdings_ = std::exchange(other.holdings_, nullptr);
      body_ = std::move(other.body_);
    }
    return *this;
  }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  ~Share() { release(); }

  // A share for one more connection of `holder`, or none when it has as many as it may.
  static std::optional<Share> take(Holdings& holdings, std::string holder) {
    std::lock_guard lock(holdings.mutex);
    if (!holder.empty()) {
      Holdings::Use& use = holdings.uses[holder];
      if (holdings.holder_connections != 0 && use.connections >= holdings.holder_connections) return std::nullopt;
      ++use.connections;
    }
    Share share;
    share.holdings_ = &holdings;
    share.body_ = std::make_unique<Holdings::Body>();
    share.body_->holder = std::move(holder);
    return share;
  }
  bool held() const { return holdings_ != nullptr; }
  const std::string& holder() const {
    static const std::string none;
    return body_ ? body_->holder : none;
  }
  std::size_t body() const { return body_ ? body_->bytes : 0; }
  // Whether another holder's need cut the body short: it is refused as busy.
  bool cut() const { return body_ && body_->cut; }

  // Counts the body as `bytes` in all, or says whose limit keeps it from growing so. Without
  // `until` it never waits: `room_coming` says that room could be made by cutting others short.
  Shortfall grow_body(std::size_t bytes, std::optional<Clock::time_point> until = std::nullopt) {
    if (!holdings_) return Shortfall::none;
    std::unique_lock lock(holdings_->mutex);
    if (body_->cut) return Shortfall::all;
    if (bytes <= body_->bytes) return Shortfall::none;
    const std::size_t more = bytes - body_->bytes;
    const std::size_t own = mine() + more;
    if (!body_->holder.empty() && holdings_->holder_body_memory != 0 && own > holdings_->holder_body_memory)
      return Shortfall::holder;
    const std::size_t pool = holdings_->body_memory;
    if (pool == 0 || holdings_->body + holdings_->claimed + more <= pool) {
      take(more);
      return Shortfall::none;
    }
    if (!until) return can_cut_for(more, own, false) ? Shortfall::room_coming : Shortfall::all;
    if (!can_cut_for(more, own, true)) return Shortfall::all;
    holdings_->claimed += more;
    const bool room = holdings_->given_back.wait_until(lock, *until, [&] {
      return body_->cut || holdings_->stopping || holdings_->body + holdings_->claimed <= pool;
    });
    holdings_->claimed -= more;
    if (!room || body_->cut || holdings_->stopping) {
      holdings_->given_back.notify_all();
      return Shortfall::all;
    }
    take(more);
    return Shortfall::none;
  }
  void drop_body() {
    if (!holdings_ || body_->bytes == 0) return;
    std::lock_guard lock(holdings_->mutex);
    give_back_body();
  }
  // While the body is read on `fd`, another holder's need may cut it short through it.
  void start_reading(int fd) {
    if (!holdings_) return;
    std::lock_guard lock(holdings_->mutex);
    body_->reading_fd = fd;
    holdings_->reading.push_back(body_.get());
  }
  // The body is read whole; false when it was cut short first.
  bool stop_reading() {
    if (!holdings_) return true;
    std::lock_guard lock(holdings_->mutex);
    stop_reading_held();
    return !body_->cut;
  }

 private:
  std::size_t mine() const { return body_->holder.empty() ? body_->bytes : holdings_->held_by(body_->holder); }
  void take(std::size_t more) {
    holdings_->body += more;
    holdings_->most = std::max(holdings_->most, holdings_->body);
    if (!body_->holder.empty()) holdings_->uses[body_->holder].body += more;
    body_->bytes += more;
  }
  // Whether cutting short bodies of holders that hold more than `own` would leave room for `more`
  // once they are given back; when `cut`, they are cut.
  bool can_cut_for(std::size_t more, std::size_t own, bool cut) {
    Holdings& h = *holdings_;
    const std::size_t wanted = h.body + h.claimed + more - h.body_memory;
    if (h.cut >= wanted) return true;
    std::vector<std::pair<std::size_t, Holdings::Body*>> larger;
    for (Holdings::Body* other : h.reading) {
      if (other->cut || other->bytes == 0 || (!body_->holder.empty() && other->holder == body_->holder)) continue;
      const std::size_t theirs = other->holder.empty() ? other->bytes : h.held_by(other->holder);
      if (theirs > own) larger.emplace_back(theirs, other);
    }
    std::ranges::sort(larger, [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second->bytes > b.second->bytes;
    });
    std::size_t coming = h.cut, victims = 0;
    while (victims < larger.size() && coming < wanted) coming += larger[victims++].second->bytes;
    if (coming < wanted) return false;
    if (!cut) return true;
    for (std::size_t i = 0; i < victims; ++i) {
      Holdings::Body& other = *larger[i].second;
      other.cut = true;
      h.cut += other.bytes;
      // Its thread may be waiting for the client's bytes: the read ends at once.
      ::shutdown(other.reading_fd, SHUT_RD);
    }
    h.given_back.notify_all();
    return true;
  }
  void stop_reading_held() {
    if (body_->reading_fd < 0) return;
    std::erase(holdings_->reading, body_.get());
    body_->reading_fd = -1;
  }
  void give_back_body() {
    holdings_->body -= body_->bytes;
    if (body_->cut) holdings_->cut -= body_->bytes;
    if (!body_->holder.empty()) holdings_->uses[body_->holder].body -= body_->bytes;
    body_->bytes = 0;
    holdings_->given_back.notify_all();
  }
  void release() {
    if (!holdings_) return;
    std::lock_guard lock(holdings_->mutex);
    stop_reading_held();
    give_back_body();
    if (!body_->holder.empty()) {
      const auto use = holdings_->uses.find(body_->holder);
      if (--use->second.connections == 0) holdings_->uses.erase(use);
    }
    holdings_ = nullptr;
  }

  Holdings* holdings_ = nullptr;
  std::unique_ptr<Holdings::Body> body_;  // where the holdings can reach it, wherever the share moves
};

// The refusal of a request that would take more than its holder's share, or than all may hold.
HttpAnswer shortfall_refusal(Shortfall shortfall) {
  return shortfall == Shortfall::holder ? plain_answer(429, k_too_many) : plain_answer(503, k_busy_refusal);
}

// One client connection, on the waiting thread or on its own.
struct Connection {
  Connection(Fd socket, HttpEnds where, const HttpReadLimits& limits)
      : fd(std::move(socket)), ends(std::move(where)), reader(limits) {}
  Fd fd;
  HttpEnds ends;
  HttpRequestReader reader;
  std::string carry;  // bytes read past the head (or past the request) that belong to what follows
  Clock::time_point deadline;
  // A refusal being sent, then the client's bytes dropped until it stops or the refusal lingered long enough.
  std::string refusal;
  std::size_t refusal_sent = 0;
  bool lingering = false;
  std::size_t dropped = 0;
  // Kept alive after a request that was let in: it waits on the reserve of those let in, not
  // among the keyless.
  bool kept = false;
  // Its holder's, from its request's admission until it closes or another holder's request comes.
  Share share;
  bool large_body = false;  // its share, given back before its last answer, held a large body
};

struct HttpServer::Impl {
  HttpServerLimits limits;
  HttpRoutes routes;
  Holdings holdings;  // before the connections, which give their shares back to it
  Fd listener;
  WakePipe waker;
  std::uint16_t port = 0;
  std::thread thread;

  std::mutex mutex;
  std::condition_variable ended;
  bool stopping = false;
  std::size_t working = 0;                            // connections let in, on threads of their own
  std::set<int> working_fds;                          // theirs, to end their reads and writes at a stop
  std::vector<std::unique_ptr<Connection>> returned;  // kept alive, back to wait for their next request
  // Connections let in, each taken by the first thread free to serve it; threads that served one
  // wait a while for the next, so that a request costs no thread's start.
  std::deque<std::unique_ptr<Connection>> let_in;
  std::condition_variable let_in_changed;
  std::size_t threads = 0;       // serving or waiting to
  std::size_t free_threads = 0;  // of them, waiting

  std::vector<std::unique_ptr<Connection>> waiting;  // the waiting thread's own, oldest first
  Clock::time_point accept_pause{};

  void wake() { waker.wake(); }
  void run();
  void take_new_connections();
  void wait_on(std::unique_ptr<Connection> connection);
  bool close_oldest(bool kept);
  bool close_oldest_kept_of(const std::string& holder, const Connection& except);
  void read_waiting(Connection& connection);
  void head_read(Connection& connection);
  void refuse(Connection& connection, const HttpAnswer& answer);
  void send_refusal(Connection& connection);
  bool finished(const Connection& connection) const { return connection.fd.get() < 0; }
  void hand_to_thread(std::unique_ptr<Connection> connection);
  void serve_let_in();
  void work(std::unique_ptr<Connection> connection);
  bool serve_one(Connection& connection);
};

void HttpServer::Impl::refuse(Connection& connection, const HttpAnswer& answer) {
  connection.share = Share();
  connection.refusal = head_of(answer, true) + answer.body;
  connection.refusal_sent = 0;
  connection.deadline = std::min(connection.deadline, Clock::now() + limits.linger_time);
  send_refusal(connection);
}

void HttpServer::Impl::send_refusal(Connection& connection) {
  while (connection.refusal_sent < connection.refusal.size()) {
    const ssize_t sent = ::send(connection.fd.get(), connection.refusal.data() + connection.refusal_sent,
                                connection.refusal.size() - connection.refusal_sent, MSG_NOSIGNAL);
    if (sent > 0) {
      connection.refusal_sent += static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      connection.fd.reset();
      return;
    }
  }
  connection.refusal.clear();
  connection.refusal.shrink_to_fit();
  ::shutdown(connection.fd.get(), SHUT_WR);
  connection.lingering = true;
}

void HttpServer::Impl::read_waiting(Connection& connection) {
  char buffer[k_read_size];
  while (!finished(connection)) {
    if (!connection.refusal.empty()) return send_refusal(connection);
    const ssize_t got = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      connection.fd.reset();
      return;
    }
    const std::string_view bytes(buffer, static_cast<std::size_t>(got));
    if (connection.lingering) {
      connection.dropped += bytes.size();
      if (connection.dropped > k_linger_bytes) connection.fd.reset();
      continue;
    }
    const std::size_t used = connection.reader.feed(bytes);
    if (connection.reader.state() == HttpRequestReader::State::head) continue;
    if (connection.reader.state() == HttpRequestReader::State::failed) {
      refuse(connection, plain_answer(connection.reader.failure_status()));
      continue;
    }
    connection.carry.assign(bytes.substr(used));
    return head_read(connection);
  }
}

// A whole head: refused, or let in on a thread of its own.
void HttpServer::Impl::head_read(Connection& connection) {
  HttpRequest offered{connection.reader.head(), {}, connection.ends};
  auto holder = routes.admit(offered);
  if (!holder) return refuse(connection, holder.error());
  if (!connection.share.held() || connection.share.holder() != *holder) {
    connection.share = Share();
    auto share = Share::take(holdings, *holder);
    // A holder with all the connections it may have makes room by closing its oldest kept-alive one.
    if (!share && close_oldest_kept_of(*holder, connection)) share = Share::take(holdings, *holder);
    if (!share) return refuse(connection, plain_answer(429, k_too_many));
    connection.share = std::move(*share);
  }
  connection.reader.start_body();
  if (connection.reader.state() == HttpRequestReader::State::failed)
    return refuse(connection, plain_answer(connection.reader.failure_status()));
  // Only the body's first room is taken now, not what its head declares: a holder with no room left
  // is refused before a thread takes its request, and one that declares much and sends little
  // holds little. One that room can be made for takes it on its thread, where it may wait for it.
  if (connection.reader.state() == HttpRequestReader::State::body) {
    if (const Shortfall shortfall = connection.share.grow_body(connection.reader.first_body_room());
        shortfall != Shortfall::none && shortfall != Shortfall::room_coming)
      return refuse(connection, shortfall_refusal(shortfall));
  }
  {
    std::lock_guard lock(mutex);
    if (working >= limits.connections - limits.waiting_connections)
      return refuse(connection, plain_answer(503, k_busy_refusal));
    ++working;
    working_fds.insert(connection.fd.get());
  }
  // Taken out of the waiting list by the loop once it sees the connection moved.
  hand_to_thread(std::make_unique<Connection>(std::move(connection)));
}

// A free thread takes the connection, or a new one when none is free.
void HttpServer::Impl::hand_to_thread(std::unique_ptr<Connection> connection) {
  std::unique_lock lock(mutex);
  let_in.push_back(std::move(connection));
  if (free_threads >= let_in.size()) {
    let_in_changed.notify_one();
    return;
  }
  ++threads;
  lock.unlock();
  try {
    std::thread([this] { serve_let_in(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: unless a free one takes it meanwhile, the connection is closed unanswered.
    std::unique_ptr<Connection> unserved;
    lock.lock();
    --threads;
    if (free_threads < let_in.size()) {
      unserved = std::move(let_in.back());
      let_in.pop_back();
      working_fds.erase(unserved->fd.get());
      if (--working == 0) ended.notify_all();
    }
    lock.unlock();
  }
}

void HttpServer::Impl::serve_let_in() {
  runtime::name_this_thread("http-connection");
  std::unique_lock lock(mutex);
  while (true) {
    if (let_in.empty()) {
      ++free_threads;
      const bool given = let_in_changed.wait_for(lock, k_thread_idle_time, [&] { return stopping || !let_in.empty(); });
      --free_threads;
      if (!given || let_in.empty()) break;
    }
    auto connection = std::move(let_in.front());
    let_in.pop_front();
    lock.unlock();
    work(std::move(connection));
    lock.lock();
  }
  if (--threads == 0) ended.notify_all();
}

// Closes the oldest waiting connection of the kind; false when there is none.
bool HttpServer::Impl::close_oldest(bool kept) {
  const auto oldest = std::ranges::find_if(
      waiting, [&](const std::unique_ptr<Connection>& c) { return c->fd.get() >= 0 && c->kept == kept; });
  if (oldest == waiting.end()) return false;
  waiting.erase(oldest);
  return true;
}

// Closes the holder's oldest kept-alive connection but `except`; false when it has none. The
// connection leaves the list with the others that closed.
bool HttpServer::Impl::close_oldest_kept_of(const std::string& holder, const Connection& except) {
  const auto oldest = std::ranges::find_if(waiting, [&](const std::unique_ptr<Connection>& c) {
    return c.get() != &except && c->fd.get() >= 0 && c->kept && c->share.held() && c->share.holder() == holder;
  });
  if (oldest == waiting.end()) return false;
  (*oldest)->fd.reset();
  (*oldest)->share = Share();
  return true;
}

void HttpServer::Impl::wait_on(std::unique_ptr<Connection> connection) {
  const auto count = [&](bool kept) {
    return static_cast<std::size_t>(std::ranges::count_if(
        waiting, [&](const std::unique_ptr<Connection>& c) { return c->fd.get() >= 0 && c->kept == kept; }));
  };
  if (connection->kept) {
    // Kept-alive connections share the reserve with those being answered.
    std::size_t working_now;
    {
      std::lock_guard lock(mutex);
      working_now = working;
    }
    const std::size_t reserve = limits.connections - limits.waiting_connections;
    while (count(true) + working_now >= reserve)
      if (!close_oldest(true)) return;  // no room at all: this one closes
  } else {
    while (count(false) >= limits.waiting_connections) close_oldest(false);  // the oldest first
  }
  Connection& held = *waiting.emplace_back(std::move(connection));
  if (!held.carry.empty()) {
    const std::string carried = std::move(held.carry);
    held.carry.clear();
    const std::size_t used = held.reader.feed(carried);
    if (held.reader.state() == HttpRequestReader::State::failed) {
      refuse(held, plain_answer(held.reader.failure_status()));
    } else if (held.reader.state() == HttpRequestReader::State::head_read) {
      held.carry = carried.substr(used);
      head_read(held);
      return;
    }
  }
  read_waiting(held);
}

void HttpServer::Impl::take_new_connections() {
  // A few at a time, so that the heads of those just taken are read before a flood of newer ones
  // pushes them out.
  for (int taken = 0; taken < k_accepts_per_round; ++taken) {
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    const int fd =
        ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&remote), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: give up the oldest waiting connection, or wait a little.
        if (close_oldest(false) || close_oldest(true)) continue;
        accept_pause = Clock::now() + 100ms;
      }
      return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in local{};
    socklen_t local_length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length);
    HttpEnds ends;
    std::tie(ends.local_address, ends.local_port) = address_text(local);
    std::tie(ends.remote_address, ends.remote_port) = address_text(remote);
    auto connection = std::make_unique<Connection>(Fd(fd), std::move(ends), limits.request);
    connection->deadline = Clock::now() + limits.head_time;
    wait_on(std::move(connection));
  }
}

void HttpServer::Impl::run() {
  runtime::name_this_thread("http-waiting");
  std::vector<pollfd> entries;
  while (true) {
    {
      std::lock_guard lock(mutex);
      if (stopping) break;
    }
    // Connections that moved to a thread of their own, or were closed, leave the list.
    std::erase_if(waiting, [](const std::unique_ptr<Connection>& c) { return c->fd.get() < 0; });
    const auto now = Clock::now();
    std::erase_if(waiting, [&](const std::unique_ptr<Connection>& c) { return c->deadline <= now; });

    entries.clear();
    entries.push_back({waker.watched(), POLLIN, 0});
    const bool accepting = now >= accept_pause;
    entries.push_back({accepting ? listener.get() : -1, POLLIN, 0});
    Clock::time_point next = accepting ? now + 60s : accept_pause;
    for (const auto& c : waiting) {
      entries.push_back({c->fd.get(), static_cast<short>(c->refusal.empty() ? POLLIN : POLLOUT), 0});
      next = std::min(next, c->deadline);
    }
    const int ready = ::poll(entries.data(), entries.size(), poll_timeout(next));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;

    if (entries[0].revents) {
      waker.drain();
      std::vector<std::unique_ptr<Connection>> back;
      {
        std::lock_guard lock(mutex);
        back.swap(returned);
      }
      for (auto& c : back) wait_on(std::move(c));
    }
    // The ones that were waiting when the poll began, in their places (wait_on only appends).
    const std::size_t polled = entries.size() - 2;
    for (std::size_t i = 0; i < polled && i < waiting.size(); ++i) {
      if (entries[i + 2].revents == 0 || waiting[i]->fd.get() != entries[i + 2].fd) continue;
      read_waiting(*waiting[i]);
    }
    if (accepting && entries[1].revents) take_new_connections();
  }
  waiting.clear();
  listener.reset();
}

// Serves one request of a connection let in; true when the connection stays for another.
bool HttpServer::Impl::serve_one(Connection& connection) {
  const int fd = connection.fd.get();
  HttpRequestReader& reader = connection.reader;
  if (reader.state() == HttpRequestReader::State::body && reader.expects_continue() && connection.carry.empty() &&
      !send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n", limits.write_time))
    return false;
  // The last answer of a connection that closes goes out once its holder has the connection back:
  // a client that has read it may open its next connection at once.
  const auto send_last = [&](const std::string& bytes) {
    connection.large_body = connection.share.body() >= k_large_body;
    connection.share = Share();
    return send_all(fd, bytes, limits.write_time);
  };
  const auto deadline = Clock::now() + limits.body_time;
  const auto refuse_last = [&](Shortfall shortfall) {
    const HttpAnswer refusal = shortfall_refusal(shortfall);
    (void)send_last(head_of(refusal, true) + refusal.body);
    return false;
  };
  // The body takes its share as it grows, before each piece of it is read in: the bytes its head
  // declared are not held until they come. It may wait for room that others give back, as long as
  // it may take to come.
  const auto room_for = [&](std::size_t more) {
    if (reader.state() != HttpRequestReader::State::body) return true;
    const Shortfall shortfall = connection.share.grow_body(reader.body_room_for(more), deadline);
    return shortfall == Shortfall::none || refuse_last(shortfall);
  };
  if (reader.state() == HttpRequestReader::State::body) connection.share.start_reading(fd);
  if (!room_for(connection.carry.size())) return false;
  connection.carry.erase(0, reader.feed(connection.carry));
  std::string buffer(k_read_size * 4, '\0');
  while (reader.state() == HttpRequestReader::State::body) {
    if (!wait_for(fd, POLLIN, deadline)) return false;
    // Cut short for a holder that needs the room more: its read has ended.
    if (connection.share.cut()) return refuse_last(Shortfall::all);
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) return false;
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
    if (!room_for(bytes.size())) return false;
    const std::size_t used = reader.feed(bytes);
    if (reader.state() == HttpRequestReader::State::done) connection.carry.assign(bytes.substr(used));
  }
  buffer = {};
  if (!connection.share.stop_reading()) return refuse_last(Shortfall::all);
  if (reader.state() == HttpRequestReader::State::failed) {
    const HttpAnswer refusal = plain_answer(reader.failure_status());
    (void)send_last(head_of(refusal, true));
    return false;
  }
  HttpRequest request{reader.head(), reader.take_body(), connection.ends};
  HttpAnswer answer;
  try {
    answer = routes.answer(request);
  } catch (...) {
    runtime::on_task_panic(runtime::current_panic_text());
    answer = plain_answer(500);
  }
  request = {};
  bool keep = reader.keeps_alive() && !answer.hand_over && !answer.close;
  {
    std::lock_guard lock(mutex);
    keep = keep && !stopping;
  }
  // The answer to HEAD is its head alone.
  const bool head_only = reader.head().method == "HEAD";
  const std::string sent = head_of(answer, !keep) + (head_only ? std::string() : answer.body);
  if (!(keep || answer.hand_over ? send_all(fd, sent, limits.write_time) : send_last(sent))) return false;
  if (answer.hand_over) {
    {
      std::lock_guard lock(mutex);
      working_fds.erase(fd);
    }
    answer.hand_over(std::move(connection.fd));
    return false;
  }
  return keep;
}

void HttpServer::Impl::work(std::unique_ptr<Connection> connection) {
  const int fd = connection->fd.get();
  bool keep = false;
  try {
    keep = serve_one(*connection);
  } catch (...) {
    runtime::on_task_panic(runtime::current_panic_text());
  }
  const bool handed_over = !connection->fd;
  const bool large = connection->large_body || connection->share.body() >= k_large_body;
  {
    std::lock_guard lock(mutex);
    if (!handed_over) working_fds.erase(fd);
    keep = keep && !stopping;
  }
  if (keep) {
    connection->reader = HttpRequestReader(limits.request);
    connection->share.drop_body();
  } else {
    if (!handed_over) ::shutdown(fd, SHUT_WR);
    connection.reset();
  }
  // Whatever became of the request, the memory of a large body goes back to the system now that the
  // connection has let go of it.
  if (large) ::malloc_trim(0);
  std::lock_guard lock(mutex);
  if (keep) {
    connection->deadline = Clock::now() + limits.head_time;
    connection->kept = true;
    returned.push_back(std::move(connection));
    wake();
  }
  if (--working == 0) ended.notify_all();
}

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::start(const std::string& host,
                                                                          HttpServerLimits limits, HttpRoutes routes) {
  const std::string refusal = "no port could be bound on " + host;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return std::unexpected(refusal);
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  impl->limits.waiting_connections = std::clamp<std::size_t>(limits.waiting_connections, 1, limits.connections);
  impl->holdings.holder_connections = limits.holder_connections;
  impl->holdings.body_memory = limits.body_memory;
  // A holder's share of the bodies' memory is at most a third of the whole, so that whatever two
  // holders hold, a third that holds nothing still has a whole share.
  impl->holdings.holder_body_memory =
      limits.body_memory == 0
          ? limits.holder_body_memory
          : std::min(limits.holder_body_memory == 0 ? limits.body_memory : limits.holder_body_memory,
                     limits.body_memory / 3);
  impl->routes = std::move(routes);
  impl->listener = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (impl->listener.get() < 0) return std::unexpected(refusal);
  const int on = 1;
  ::setsockopt(impl->listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(impl->listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl->listener.get(), limits.backlog) != 0)
    return std::unexpected(refusal);
  socklen_t length = sizeof address;
  ::getsockname(impl->listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  impl->port = ntohs(address.sin_port);
  auto waker = WakePipe::make();
  if (!waker) return std::unexpected(refusal);
  impl->waker = std::move(*waker);
  Impl* self = impl.get();
  impl->thread = std::thread([self] { self->run(); });
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { stop(); }

std::uint16_t HttpServer::port() const { return impl_->port; }

std::size_t HttpServer::most_body_memory() const {
  std::lock_guard lock(impl_->holdings.mutex);
  return impl_->holdings.most;
}

void HttpServer::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
  }
  impl_->wake();
  if (impl_->thread.joinable()) impl_->thread.join();
  {
    std::lock_guard held(impl_->holdings.mutex);
    impl_->holdings.stopping = true;
    impl_->holdings.given_back.notify_all();
  }
  std::unique_lock lock(impl_->mutex);
  for (const int fd : impl_->working_fds) ::shutdown(fd, SHUT_RDWR);
  impl_->let_in_changed.notify_all();
  impl_->ended.wait(lock, [&] { return impl_->working == 0 && impl_->threads == 0; });
  impl_->returned.clear();
}

}  // namespace morvik::net
