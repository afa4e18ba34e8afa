#pragma once
// The slot of the orchestrator loop's channel: empty at start, filled at most once when a loop is
// attached, shared by reference counting. Start-up registers it for the loop commands and offers a
// second reference process-wide, for code without access to the managed state.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/sync/once_slot.hpp"

namespace morvik::ide {

// What travels to the loop (host calls with their reply channels, copies of structured-route
// events); the loop's own part gives it its members.
struct LoopMessage;

// The sending end of the loop's channel, as the loop hands it over when it attaches.
struct LoopSender;

struct C2Recorded;

class LoopSlot {
 public:
  // Fills the slot; false (and the sender dropped) when a loop is already attached.
  bool attach(std::shared_ptr<LoopSender> sender) { return sender_.set(std::move(sender)); }
  // The loop's sender, or null while no loop is attached.
  std::shared_ptr<LoopSender> sender() const {
    const auto* held = sender_.get();
    return held ? *held : nullptr;
  }

  // How many structured-route event copies were dropped because the loop's channel was full.
  std::uint64_t dropped_events() const { return dropped_events_.load(std::memory_order_relaxed); }
  void count_dropped_event() { dropped_events_.fetch_add(1, std::memory_order_relaxed); }

 private:
  sync::OnceSlot<std::shared_ptr<LoopSender>> sender_;
  std::atomic<std::uint64_t> dropped_events_{0};
};

// The process-wide reference; a second offer is dropped.
void offer_process_loop_slot(std::shared_ptr<LoopSlot> slot);
// The process-wide reference, or null before start-up offered it.
std::shared_ptr<LoopSlot> process_loop_slot();
// The attached loop's sender through the process-wide reference, or null while no loop is attached.
std::shared_ptr<LoopSender> process_loop_sender();

// While one lives, the process-wide reference is `slot` in place of what start-up offered (null
// stands for no reference); the reference before it comes back when it ends. For tests that need a
// loop, or none, on the program's own road in a process shared with other tests. Scopes end in the
// reverse order of their making; the program itself makes none.
class ScopedProcessLoopSlot {
 public:
  explicit ScopedProcessLoopSlot(std::shared_ptr<LoopSlot> slot);
  ~ScopedProcessLoopSlot();
  ScopedProcessLoopSlot(const ScopedProcessLoopSlot&) = delete;
  ScopedProcessLoopSlot& operator=(const ScopedProcessLoopSlot&) = delete;

 private:
  bool was_scoped_;
  std::shared_ptr<LoopSlot> before_;
};

// Hands a copy of a structured-route event to the loop `slot` holds, while one is attached, never
// waiting: a copy that finds the loop's channel full is dropped and counted in the slot, and a loop
// that has gone is passed over. The copy is made only for a loop that is attached. Safe from any
// thread.
std::function<void(const C2Recorded&)> forward_to_loop(std::shared_ptr<LoopSlot> slot);

}  // namespace morvik::ide
