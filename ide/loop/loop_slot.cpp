#include "ide/loop/loop_slot.hpp"

#include "ide/loop/loop_message.hpp"

namespace morvik::ide {
namespace {

sync::OnceSlot<std::shared_ptr<LoopSlot>>& slot() {
  static sync::OnceSlot<std::shared_ptr<LoopSlot>> process_slot;
  return process_slot;
}

}  // namespace

void offer_process_loop_slot(std::shared_ptr<LoopSlot> loop) { slot().set(std::move(loop)); }

std::shared_ptr<LoopSlot> process_loop_slot() {
  const auto* held = slot().get();
  return held ? *held : nullptr;
}

std::shared_ptr<LoopSender> process_loop_sender() {
  const auto loop = process_loop_slot();
  return loop ? loop->sender() : nullptr;
}

std::function<void(const C2Event&)> forward_to_loop(std::shared_ptr<LoopSlot> slot) {
  return [slot = std::move(slot)](const C2Event& event) {
    if (!slot) return;
    if (auto sender = slot->sender()) {
      auto channel = sender->channel;
      (void)channel.send(LoopMessage{event});
    }
  };
}

}  // namespace morvik::ide
