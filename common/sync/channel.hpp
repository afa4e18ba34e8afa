#pragma once
// Channels between threads: any number of senders and receivers share one queue, either bounded
// (`send` waits for room, `try_send` never waits) or unbounded. When the last sender is gone the
// receivers drain what is left and then learn that the channel is disconnected; when the last
// receiver is gone every send fails and hands the value back.
//
//   auto [tx, rx] = Channel<Job>::bounded(16);
//   auto [reply_tx, reply_rx] = Channel<Answer>::bounded(1);   // a one-shot reply
//
// Sender and Receiver are handles: copy them to share the channel; every member is safe to call
// from any thread at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace morvik::sync {

enum class SendFailure { full, disconnected };
enum class RecvFailure { empty, timeout, disconnected };

// A value that could not be sent, handed back with the reason.
template <class T>
struct Unsent {
  SendFailure reason;
  T value;
};

template <class T>
class Sender;
template <class T>
class Receiver;

template <class T>
class Channel {
 public:
  // A channel that holds at most `capacity` (at least 1) values.
  static std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    if (capacity == 0) throw std::invalid_argument("a bounded channel needs room for at least one value");
    return make(capacity);
  }
  static std::pair<Sender<T>, Receiver<T>> unbounded() { return make(std::nullopt); }

 private:
  friend class Sender<T>;
  friend class Receiver<T>;

  explicit Channel(std::optional<std::size_t> capacity) : capacity_(capacity) {}

  static std::pair<Sender<T>, Receiver<T>> make(std::optional<std::size_t> capacity) {
    std::shared_ptr<Channel> channel(new Channel(capacity));
    return {Sender<T>(channel), Receiver<T>(channel)};
  }

  bool full() const { return capacity_ && queue_.size() >= *capacity_; }

  std::expected<void, Unsent<T>> push(T value, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) room_.wait(lock, [&] { return receivers_ == 0 || !full(); });
    if (receivers_ == 0) return std::unexpected(Unsent<T>{SendFailure::disconnected, std::move(value)});
    if (full()) return std::unexpected(Unsent<T>{SendFailure::full, std::move(value)});
    queue_.push_back(std::move(value));
    lock.unlock();
    ready_.notify_one();
    return {};
  }

  enum class Wait { no, forever, until };

  std::expected<T, RecvFailure> pop(Wait wait, std::chrono::steady_clock::time_point deadline = {}) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [&] { return !queue_.empty() || senders_ == 0; };
    if (wait == Wait::forever) ready_.wait(lock, ready);
    if (wait == Wait::until && !ready_.wait_until(lock, deadline, ready)) {
      return std::unexpected(RecvFailure::timeout);
    }
    if (queue_.empty()) return std::unexpected(senders_ == 0 ? RecvFailure::disconnected : RecvFailure::empty);
    T value = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    room_.notify_one();
    return value;
  }

  void add_sender() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++senders_;
  }
  void drop_sender() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--senders_ != 0) return;
    }
    ready_.notify_all();
  }
  void add_receiver() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++receivers_;
  }
  void drop_receiver() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--receivers_ != 0) return;
      queue_.clear();  // nobody can read these any more
    }
    room_.notify_all();
  }

  const std::optional<std::size_t> capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a value arrived or the last sender left
  std::condition_variable room_;   // a value was taken or the last receiver left
  std::deque<T> queue_;            // guarded by mutex_
  std::size_t senders_ = 0;        // guarded by mutex_
  std::size_t receivers_ = 0;      // guarded by mutex_
};

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : channel_(other.channel_) {
    if (channel_) channel_->add_sender();
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(channel_, other.channel_);
    return *this;
  }
  ~Sender() {
    if (channel_) channel_->drop_sender();
  }

  // Queues `value`, waiting while a bounded channel is full. Fails only when no receiver is left.
  std::expected<void, Unsent<T>> send(T value) { return channel_->push(std::move(value), true); }

  // Queues `value` without ever waiting: fails with `full` when a bounded channel has no room.
  std::expected<void, Unsent<T>> try_send(T value) { return channel_->push(std::move(value), false); }

 private:
  friend class Channel<T>;
  explicit Sender(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) { channel_->add_sender(); }
  std::shared_ptr<Channel<T>> channel_;
};

template <class T>
class Receiver {
 public:
  Receiver(const Receiver& other) : channel_(other.channel_) {
    if (channel_) channel_->add_receiver();
  }
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver other) noexcept {
    std::swap(channel_, other.channel_);
    return *this;
  }
  ~Receiver() {
    if (channel_) channel_->drop_receiver();
  }

  // The next value, waiting for one. Fails with `disconnected` once the queue is empty and no
  // sender is left.
  std::expected<T, RecvFailure> recv() { return channel_->pop(Channel<T>::Wait::forever); }

  // The next value if one is queued now: `empty` or `disconnected` otherwise.
  std::expected<T, RecvFailure> try_recv() { return channel_->pop(Channel<T>::Wait::no); }

  // Like `recv`, but gives up with `timeout` after `timeout` or at `deadline` (steady clock).
  template <class Rep, class Period>
  std::expected<T, RecvFailure> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() +
                      std::chrono::ceil<std::chrono::steady_clock::duration>(timeout));
  }
  std::expected<T, RecvFailure> recv_until(std::chrono::steady_clock::time_point deadline) {
    return channel_->pop(Channel<T>::Wait::until, deadline);
  }

 private:
  friend class Channel<T>;
  explicit Receiver(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) { channel_->add_receiver(); }
  std::shared_ptr<Channel<T>> channel_;
};

}  // namespace morvik::sync
