#pragma once
// The program host: the one WebAssembly engine of the process, with the clock thread
// "extension-clock" that adds one to its epoch every 10 ms. Started by the first program that
// loads; whatever that start gave, the engine or its error, stays for the rest of the process
// (a failed start is not tried again). Safe from any thread: concurrent first callers wait for
// the one start.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "extensions-host/wasm/engine.hpp"

namespace morvik::extensions {

inline constexpr std::chrono::milliseconds k_clock_tick{10};

// The engine, or "The program host could not start ({error})." / "The program host's clock could
// not start ({error})." (a fresh copy each time).
std::expected<std::shared_ptr<const wasm::Engine>, std::string> program_host();

}  // namespace morvik::extensions
