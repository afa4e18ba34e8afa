#pragma once
// A broadcast channel: every value sent reaches every receiver that exists at the time. It keeps
// only the last `capacity` values; a receiver that falls further behind is told how many it
// missed and then goes on with the oldest value still kept. A new receiver starts at the current
// end: values sent before it subscribed are not delivered.
//
//   Broadcast<Change> changes(16);
//   auto rx = changes.subscribe();
//   changes.send(Change{});
//   auto next = rx.recv_for(1s);   // a value, or lagged / closed / timeout
//
// Broadcast (the sending side) and BroadcastReceiver are handles; copy a Broadcast to share the
// sending side. Once every Broadcast copy is gone, receivers drain what is kept and then learn that
// it is closed. Every member is safe to call from any thread; T is copied once per receiver.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace morvik::sync {

struct BroadcastStop {
  enum class Kind { lagged, closed, empty, timeout };
  Kind kind;
  std::uint64_t missed = 0;  // for `lagged`: how many values went by unseen
};

template <class T>
class BroadcastReceiver;

namespace detail {

template <class T>
struct BroadcastState {
  explicit BroadcastState(std::size_t capacity) : capacity(capacity) {}

  enum class Wait { no, forever, until };

  std::expected<T, BroadcastStop> next(std::uint64_t& position, Wait wait,
                                       std::chrono::steady_clock::time_point deadline = {}) {
    std::unique_lock<std::mutex> lock(mutex);
    const auto ready = [&] { return position < end || senders == 0; };
    if (wait == Wait::forever) arrived.wait(lock, ready);
    if (wait == Wait::until && !arrived.wait_until(lock, deadline, ready)) {
      return std::unexpected(BroadcastStop{BroadcastStop::Kind::timeout});
    }
    const std::uint64_t oldest = end - kept.size();
    if (position < oldest) {
      const std::uint64_t missed = oldest - position;
      position = oldest;
      return std::unexpected(BroadcastStop{BroadcastStop::Kind::lagged, missed});
    }
    if (position < end) return kept[static_cast<std::size_t>(position++ - oldest)];
    return std::unexpected(BroadcastStop{senders == 0 ? BroadcastStop::Kind::closed : BroadcastStop::Kind::empty});
  }

  const std::size_t capacity;
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<T> kept;         // guarded by mutex; the values numbered end - kept.size() .. end - 1
  std::uint64_t end = 0;      // guarded by mutex; the number the next value sent will get
  std::size_t senders = 0;    // guarded by mutex
  std::size_t receivers = 0;  // guarded by mutex
};

}  // namespace detail

template <class T>
class Broadcast {
 public:
  // Keeps the last `capacity` (at least 1) values for receivers that are behind.
  explicit Broadcast(std::size_t capacity) {
    if (capacity == 0) throw std::invalid_argument("a broadcast channel needs room for at least one value");
    state_ = std::make_shared<detail::BroadcastState<T>>(capacity);
    state_->senders = 1;
  }
  Broadcast(const Broadcast& other) : state_(other.state_) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->senders;
  }
  Broadcast(Broadcast&&) noexcept = default;
  Broadcast& operator=(Broadcast other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Broadcast() {
    if (!state_) return;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (--state_->senders != 0) return;
    }
    state_->arrived.notify_all();
  }

  // Sends `value` to every current receiver and answers how many there are. With none, the value
  // is dropped and 0 is the answer. Never waits for receivers.
  std::size_t send(T value) {
    std::size_t receivers;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      receivers = state_->receivers;
      if (receivers == 0) return 0;
      if (state_->kept.size() == state_->capacity) state_->kept.pop_front();
      state_->kept.push_back(std::move(value));
      ++state_->end;
    }
    state_->arrived.notify_all();
    return receivers;
  }

  // A receiver that sees every value sent from now on.
  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

  // How many values have been sent to receivers so far: a receiver whose `position` has reached
  // this number has been given every one of them.
  std::uint64_t sent() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->end;
  }

  std::size_t receiver_count() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->receivers;
  }

 private:
  std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T>
class BroadcastReceiver {
  using State = detail::BroadcastState<T>;

 public:
  // A copy starts where this receiver stands.
  BroadcastReceiver(const BroadcastReceiver& other) : state_(other.state_), position_(other.position_) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->receivers;
  }
  BroadcastReceiver(BroadcastReceiver&&) noexcept = default;
  BroadcastReceiver& operator=(BroadcastReceiver other) noexcept {
    std::swap(state_, other.state_);
    std::swap(position_, other.position_);
    return *this;
  }
  ~BroadcastReceiver() {
    if (!state_) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    --state_->receivers;
  }

  // The next value, waiting for one; `lagged` (with the count) when values were overwritten before
  // this receiver saw them, `closed` when the senders are gone and everything was seen.
  std::expected<T, BroadcastStop> recv() { return state_->next(position_, State::Wait::forever); }
  // Like `recv` without waiting: `empty` when nothing new is there.
  std::expected<T, BroadcastStop> try_recv() { return state_->next(position_, State::Wait::no); }
  // Like `recv`, giving up with `timeout`.
  // The number of the next value this receiver wants (values are numbered from 0 as they are sent).
  std::uint64_t position() const { return position_; }
  template <class Rep, class Period>
  std::expected<T, BroadcastStop> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return state_->next(
        position_, State::Wait::until,
        std::chrono::steady_clock::now() + std::chrono::ceil<std::chrono::steady_clock::duration>(timeout));
  }

 private:
  friend class Broadcast<T>;
  explicit BroadcastReceiver(std::shared_ptr<State> state) : state_(std::move(state)) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->receivers;
    position_ = state_->end;
  }

  std::shared_ptr<State> state_;
  std::uint64_t position_ = 0;  // the number of the next value this receiver wants; one thread at a time
};

}  // namespace morvik::sync
