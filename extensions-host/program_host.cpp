/*
 * Creates the process's engine on first use and keeps the result in a slot for later callers.
 * Inside that first call a detached thread starts, and each step it adds to the epoch is what
 * brings running programs to their deadline check.
 */
#include "extensions-host/program_host.hpp"

#include <system_error>
#include <thread>

#include "common/runtime/runtime.hpp"
#include "common/sync/once_slot.hpp"

namespace morvik::extensions {
namespace {

using Started = std::expected<std::shared_ptr<const wasm::Engine>, std::string>;

Started start_program_host() {
  std::shared_ptr<wasm::Engine> engine;
  try {
    engine = std::make_shared<wasm::Engine>();
  } catch (const std::exception& e) {
    return std::unexpected(std::string("The program host could not start (") + e.what() + ").");
  }
  try {
    // The clock holds its own handle to the engine; nothing stops it, and it ends with the process.
    std::thread([engine] {
      runtime::name_this_thread("extension-clock");
      for (;;) {
        std::this_thread::sleep_for(k_clock_tick);
        engine->increment_epoch();
      }
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("The program host's clock could not start (") + e.what() + ").");
  }
  // Callers get a const engine, so the clock thread's copy stays the handle through which the
  // epoch is moved.
  return engine;
}

}  // namespace

std::expected<std::shared_ptr<const wasm::Engine>, std::string> program_host() {
  static sync::OnceSlot<Started> slot;
  return slot.get_or_init(start_program_host);
}

}  // namespace morvik::extensions
