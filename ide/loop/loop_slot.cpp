#include "ide/loop/loop_slot.hpp"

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

}  // namespace morvik::ide
