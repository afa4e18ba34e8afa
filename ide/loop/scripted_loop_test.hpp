#pragma once
// A small orchestrator loop for tests: a thread that takes every host call off its channel, keeps a
// copy, and replies with what the test's script says (or drops the reply unanswered when the script
// gives nothing). Structured-route events are taken and ignored; a routine over the loop's state is
// run against the state a test gave it, and dropped unrun while it has none.
//
// A test that needs the program's own road to the loop attaches it to the process: until the loop
// is destroyed, the process-wide reference is a slot holding this loop, and what was there before
// comes back afterwards, so tests of the program without a loop can run in the same process.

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
    thread_ = std::thread([this, rx = std::move(rx)]() mutable { serve(rx); });
  }
  ~ScriptedLoop() {
    attached_.reset();
    stop_ = true;
    thread_.join();
  }
  ScriptedLoop(const ScriptedLoop&) = delete;
  ScriptedLoop& operator=(const ScriptedLoop&) = delete;

  const std::shared_ptr<LoopSender>& sender() const { return sender_; }

  // Makes this loop the one the process-wide slot reaches, until it is destroyed.
  void attach_to_process() {
    attached_.reset();
    auto slot = std::make_shared<LoopSlot>();
    slot->attach(sender_);
    attached_.emplace(std::move(slot));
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
  void serve(sync::Receiver<LoopMessage>& rx) {
    while (!stop_) {
      auto message = rx.recv_for(std::chrono::milliseconds(20));
      if (!message) continue;
      if (auto* call = std::get_if<HostCallMessage>(&message->content)) answer(*call);
      if (auto* routine = std::get_if<LoopStateRoutine>(&message->content)) run(*routine);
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
  std::optional<ScopedProcessLoopSlot> attached_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace morvik::ide
