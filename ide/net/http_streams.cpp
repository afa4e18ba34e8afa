#include "ide/net/http_streams.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/runtime/runtime.hpp"
#include "ide/net/wake_pipe.hpp"

namespace morvik::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view k_last_chunk = "0\r\n\r\n";
// What a stream's client may send (nothing is asked of it) before it is closed.
constexpr std::size_t k_dropped_limit = 64 * 1024;

std::string framed(std::string_view bytes) {
  char size[20];
  const int n = std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  std::string chunk(size, static_cast<std::size_t>(n));
  chunk.append(bytes).append("\r\n");
  return chunk;
}

}  // namespace

// What the streams' thread shares with everyone else, behind one lock.
struct HttpStreams::Shared {
  HttpStreamLimits limits;
  std::function<bool(const std::string&)> wanted;
  WakePipe waker;
  std::thread thread;

  // A connection handed over, or a chunk sent, in the order they came.
  struct Event {
    std::string holder;  // with `socket`, a new stream's
    platform::UniqueFd socket;
    std::string chunk;  // framed
  };

  mutable std::mutex mutex;
  bool stopping = false;
  std::size_t taken = 0;                                   // places, held by a stream or not yet
  std::unordered_map<std::string, std::size_t> by_holder;  // the same, by holder
  std::vector<Event> events;

  void wake() { waker.wake(); }
  void release(const std::string& holder) {
    std::lock_guard lock(mutex);
    release_locked(holder);
  }
  void release_locked(const std::string& holder) {
    --taken;
    if (auto it = by_holder.find(holder); it != by_holder.end() && --it->second == 0) by_holder.erase(it);
  }
  void run();
};

HttpStreams::Place::Place(std::shared_ptr<Shared> shared, std::string holder)
    : shared_(std::move(shared)), holder_(std::move(holder)) {}
HttpStreams::Place::Place(Place&& other) noexcept
    : shared_(std::move(other.shared_)), holder_(std::move(other.holder_)) {}
HttpStreams::Place& HttpStreams::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    if (shared_) shared_->release(holder_);
    shared_ = std::move(other.shared_);
    holder_ = std::move(other.holder_);
  }
  return *this;
}
HttpStreams::Place::~Place() {
  if (shared_) shared_->release(holder_);
}

namespace {

// One open stream, the streams' thread's own.
struct Stream {
  platform::UniqueFd socket;
  std::string holder;
  std::string waiting;  // framed bytes its client has not taken yet
  std::size_t waiting_chunks = 0;
  Clock::time_point taken_at;  // when the client last took bytes (or was last sent some while it had none waiting)
  std::size_t dropped = 0;     // bytes its client sent

  bool open() const { return socket.get() >= 0; }
  void close() { socket.reset(); }
  // Sends what waits, as much as the client takes now.
  void flush(Clock::time_point now) {
    while (open() && !waiting.empty()) {
      const ssize_t sent = ::send(socket.get(), waiting.data(), waiting.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        waiting.erase(0, static_cast<std::size_t>(sent));
        taken_at = now;
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      close();
    }
    if (waiting.empty()) waiting_chunks = 0;
  }
  void queue(std::string_view chunk, std::size_t most, Clock::time_point now) {
    if (waiting_chunks >= most) return;
    if (waiting.empty()) taken_at = now;
    waiting.append(chunk);
    ++waiting_chunks;
  }
  // The last chunk where the client takes it at once, then the end of the connection.
  void end(Clock::time_point now) {
    if (!open()) return;
    waiting.append(k_last_chunk);
    flush(now);
    close();
  }
  // Reads what the client sent: its end closed, or more than it may send, ends the stream.
  void read_client() {
    char buffer[4096];
    while (open()) {
      const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (got <= 0 || (dropped += static_cast<std::size_t>(got)) > k_dropped_limit) close();
    }
  }
};

}  // namespace

void HttpStreams::Shared::run() {
  runtime::name_this_thread("http-streams");
  const HttpStreamLimits& l = limits;
  const std::string quiet = l.quiet_chunk.empty() ? std::string() : framed(l.quiet_chunk);
  std::vector<Stream> streams;
  std::vector<pollfd> entries;
  auto next_check = Clock::now() + l.check_time;
  const auto close_unwanted = [&](Clock::time_point now) {
    for (Stream& s : streams)
      if (s.open() && !wanted(s.holder)) s.end(now);
  };
  while (true) {
    std::vector<Event> arrived;
    {
      std::lock_guard lock(mutex);
      if (stopping) break;
      arrived.swap(events);
    }
    auto now = Clock::now();
    const bool sends = std::ranges::any_of(arrived, [](const Event& e) { return !e.socket; });
    if (sends || now >= next_check) {
      close_unwanted(now);
      next_check = now + l.check_time;
    }
    for (Event& event : arrived) {
      if (event.socket) {
        Stream& s = streams.emplace_back();
        s.socket = std::move(event.socket);
        s.holder = std::move(event.holder);
        s.queue(event.chunk, l.waiting_chunks + 1, now);
      } else {
        for (Stream& s : streams)
          if (s.open()) s.queue(event.chunk, l.waiting_chunks, now);
      }
    }
    for (Stream& s : streams) {
      if (!s.open()) continue;
      if (!quiet.empty() && s.waiting.empty() && now - s.taken_at >= l.quiet_time) s.queue(quiet, 1, now);
      s.flush(now);
      if (!s.waiting.empty() && now - s.taken_at >= l.write_time) s.close();
    }
    std::erase_if(streams, [&](Stream& s) {
      if (s.open()) return false;
      release(s.holder);
      return true;
    });

    // Each stream's client is watched for its going, and for taking what waits; the thread wakes
    // for the next check, write deadline or quiet comment, and sleeps while no stream is open.
    entries.clear();
    entries.push_back({waker.watched(), POLLIN, 0});
    std::optional<Clock::time_point> next;
    if (!streams.empty()) next = next_check;
    for (const Stream& s : streams) {
      entries.push_back(
          {s.socket.get(), static_cast<short>(POLLIN | POLLRDHUP | (s.waiting.empty() ? 0 : POLLOUT)), 0});
      if (!s.waiting.empty())
        next = std::min(*next, s.taken_at + l.write_time);
      else if (!quiet.empty())
        next = std::min(*next, s.taken_at + l.quiet_time);
    }
    const int ready = ::poll(entries.data(), entries.size(), poll_timeout(next));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (entries[0].revents) waker.drain();
    for (std::size_t i = 0; i < streams.size(); ++i) {
      const short revents = entries[i + 1].revents;
      if (revents & (POLLRDHUP | POLLHUP | POLLERR))
        streams[i].close();
      else if (revents & POLLIN)
        streams[i].read_client();
    }
  }
  const auto now = Clock::now();
  for (Stream& s : streams) {
    s.end(now);
    release(s.holder);
  }
}

std::expected<std::unique_ptr<HttpStreams>, std::string> HttpStreams::start(
    HttpStreamLimits limits, std::function<bool(const std::string& holder)> wanted) {
  auto shared = std::make_shared<Shared>();
  shared->limits = std::move(limits);
  shared->wanted = std::move(wanted);
  auto waker = WakePipe::make();
  if (!waker) return std::unexpected("no pipe could be made to wake the streams' thread");
  shared->waker = std::move(*waker);
  Shared* self = shared.get();
  shared->thread = std::thread([self] { self->run(); });
  return std::unique_ptr<HttpStreams>(new HttpStreams(std::move(shared)));
}

HttpStreams::HttpStreams(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

HttpStreams::~HttpStreams() { stop(); }

std::expected<HttpStreams::Place, HttpStreams::Full> HttpStreams::reserve(const std::string& holder) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->taken >= shared_->limits.streams) return std::unexpected(Full::all);
  std::size_t& own = shared_->by_holder[holder];
  if (own >= shared_->limits.holder_streams) {
    if (own == 0) shared_->by_holder.erase(holder);
    return std::unexpected(Full::holder);
  }
  ++own;
  ++shared_->taken;
  return Place(shared_, holder);
}

void HttpStreams::hold(Place place, platform::UniqueFd socket, std::string first) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;  // the place is given back, the connection closed
    shared_->events.push_back({std::move(place.holder_), std::move(socket), framed(first)});
    place.shared_.reset();  // the stream holds the place now
  }
  shared_->wake();
}

void HttpStreams::send(std::string chunk) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping || shared_->taken == 0) return;
    shared_->events.push_back({{}, {}, framed(chunk)});
  }
  shared_->wake();
}

std::size_t HttpStreams::open() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->taken;
}

void HttpStreams::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->stopping = true;
  }
  shared_->wake();
  if (shared_->thread.joinable()) shared_->thread.join();
  // Connections handed over after the thread's last look are closed, their places given back.
  std::lock_guard lock(shared_->mutex);
  for (const Shared::Event& event : shared_->events)
    if (event.socket) shared_->release_locked(event.holder);
  shared_->events.clear();
}

}  // namespace morvik::net
