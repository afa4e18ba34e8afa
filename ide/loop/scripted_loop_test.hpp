#pragma once
// A small orchestrator loop for tests: a thread that takes every host call off its channel, keeps a
// copy, and replies with what the test's script says (or drops the reply unanswered when the script
// gives nothing). Structured-route events are taken and ignored; a routine over the loop's state is
// run against the state a test gave it, and dropped unrun while it has none.
//
// The process-wide slot is filled once for the whole process, so a test that needs the program's
// own road to the loop attaches this loop through one relay that stays in the slot and hands each
// host call to the loop attached last. From then on the process has a loop attached: tests of the
// program without a loop rely on running in a process of their own, as ctest runs every test.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ide/loop/loop_message.hpp"
#include "ide/loop/loop_slot.hpp"

namespace morvik::ide {

class ScriptedLoop {
 public:
  using Script = std::function<std::optional<LoopReply>(const loop_host::HostCall&)>;

  explicit ScriptedLoop(Script script) : script_(std::move(script)) {
    auto [tx, rx] = sync::Channel<LoopMessage>::bounded(4);
    sender_ = std::make_shared<LoopSender>(LoopSender{std::move(tx)});
    thread_ = std::thread([this, rx = std::move(rx)]() mutable { serve(rx, [this] { return this; }); });
  }
  ~ScriptedLoop() {
    if (Relay* r = relay_made().load()) {
      std::lock_guard<std::mutex> lock(r->mutex);
      if (r->current == this) r->current = nullptr;
    }
    stop_ = true;
    thread_.join();
  }
  ScriptedLoop(const ScriptedLoop&) = delete;
  ScriptedLoop& operator=(const ScriptedLoop&) = delete;

  const std::shared_ptr<LoopSender>& sender() const { return sender_; }

  // Makes this loop the one the process-wide slot reaches, until it is destroyed.
  void attach_to_process() {
    Relay& r = relay();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.current = this;
  }

  // The state routines read: the paused teams' names and the live sessions the loop counts.
  void set_state(std::vector<std::string> paused, std::uint64_t live) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State{std::move(paused), live};
  }

  std::vector<loop_host::HostCall> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  struct Relay {
    std::mutex mutex;
    ScriptedLoop* current = nullptr;
  };

  static std::atomic<Relay*>& relay_made() {
    static std::atomic<Relay*> made = nullptr;
    return made;
  }

  // The relay lives as long as the process; its thread is never joined.
  static Relay& relay() {
    static Relay* r = [] {
      auto* made = new Relay;
      auto [tx, rx] = sync::Channel<LoopMessage>::bounded(4);
      if (!process_loop_slot()) offer_process_loop_slot(std::make_shared<LoopSlot>());
      process_loop_slot()->attach(std::make_shared<LoopSender>(LoopSender{std::move(tx)}));
      std::thread([made, rx = std::move(rx)]() mutable {
        std::atomic<bool> never = false;
        serve_until(rx, never, [made]() -> ScriptedLoop* {
          std::lock_guard<std::mutex> lock(made->mutex);
          return made->current;
        });
      }).detach();
      relay_made() = made;
      return made;
    }();
    return *r;
  }

  template <class Target>
  void serve(sync::Receiver<LoopMessage>& rx, Target target) {
    serve_until(rx, stop_, target);
  }

  template <class Target>
  static void serve_until(sync::Receiver<LoopMessage>& rx, std::atomic<bool>& stop, Target target) {
    while (!stop) {
      auto message = rx.recv_for(std::chrono::milliseconds(20));
      if (!message) continue;
      ScriptedLoop* loop = target();
      if (!loop) continue;
      if (auto* call = std::get_if<HostCallMessage>(&message->content)) loop->answer(*call);
      if (auto* routine = std::get_if<LoopStateRoutine>(&message->content)) loop->run(*routine);
    }
  }

  void answer(HostCallMessage& call) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(call.call);
    }
    if (auto reply = script_(call.call)) (void)call.reply.send(std::move(*reply));
  }

  struct State final : LoopStateView {
    State(std::vector<std::string> paused, std::uint64_t live) : paused_(std::move(paused)), live_(live) {}
    std::vector<std::string> paused_teams() const override { return paused_; }
    std::uint64_t live_sessions() const override { return live_; }
    std::vector<std::string> paused_;
    std::uint64_t live_;
  };

  void run(LoopStateRoutine& routine) {
    std::optional<State> state;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      state = state_;
    }
    if (state) routine.run(*state);
  }

  Script script_;
  std::optional<State> state_;
  std::shared_ptr<LoopSender> sender_;
  mutable std::mutex mutex_;
  std::vector<loop_host::HostCall> calls_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace morvik::ide
