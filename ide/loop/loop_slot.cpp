/*
 * Holds the process-wide reference to a LoopSlot and turns recorded events into messages for the
 * loop's channel. A reader gets the innermost scope's slot while a scope lives and otherwise the
 * one start-up offered; the mutex is taken only in the first case.
 */
#include "ide/loop/loop_slot.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include "ide/loop/loop_message.hpp"

namespace morvik::ide {
namespace {

// What start-up offered, read without locking, and a test's scope over it.
struct ProcessReference {
  sync::OnceSlot<std::shared_ptr<LoopSlot>> offered;
  std::atomic<bool> scoped = false;
  std::mutex scope_mutex;
  std::shared_ptr<LoopSlot> scope;  // guarded by scope_mutex
};

ProcessReference& reference() {
  static ProcessReference process;
  return process;
}

}  // namespace

void offer_process_loop_slot(std::shared_ptr<LoopSlot> loop) { reference().offered.set(std::move(loop)); }

std::shared_ptr<LoopSlot> process_loop_slot() {
  auto& process = reference();
  // This first load only decides whether the mutex is needed. The flag is read again under it
  // because the last scope may have ended in between, and then the offered reference applies.
  if (process.scoped.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(process.scope_mutex);
    if (process.scoped.load(std::memory_order_relaxed)) return process.scope;
  }
  const auto* held = process.offered.get();
  return held ? *held : nullptr;
}

ScopedProcessLoopSlot::ScopedProcessLoopSlot(std::shared_ptr<LoopSlot> slot) {
  auto& process = reference();
  std::lock_guard<std::mutex> lock(process.scope_mutex);
  // Flag and slot are saved together so that nested scopes unwind: the outer one saves false and
  // restores the offered reference, the inner one saves true and restores the outer slot, even
  // when that is null.
  was_scoped_ = process.scoped.load(std::memory_order_relaxed);
  before_ = std::exchange(process.scope, std::move(slot));
  process.scoped.store(true, std::memory_order_release);
}

ScopedProcessLoopSlot::~ScopedProcessLoopSlot() {
  auto& process = reference();
  std::lock_guard<std::mutex> lock(process.scope_mutex);
  process.scope = std::move(before_);
  process.scoped.store(was_scoped_, std::memory_order_release);
}

std::shared_ptr<LoopSender> process_loop_sender() {
  const auto loop = process_loop_slot();
  return loop ? loop->sender() : nullptr;
}

std::function<void(const C2Recorded&)> forward_to_loop(std::shared_ptr<LoopSlot> slot) {
  return [slot = std::move(slot)](const C2Recorded& event) {
    if (!slot) return;
    if (auto sender = slot->sender()) {
      auto channel = sender->channel;
      auto sent = channel.try_send(LoopMessage{event.event()});
      if (!sent && sent.error().reason == sync::SendFailure::full) slot->count_dropped_event();
    }
  };
}

}  // namespace morvik::ide
