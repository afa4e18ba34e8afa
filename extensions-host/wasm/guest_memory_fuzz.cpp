// Lifting values of every type of the extension world from whatever a guest's memory and its core
// values hold: a value, or an error that names what was wrong; never a read outside the memory.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "extensions-host/wasm/canonical_abi.hpp"
#include "extensions-host/world.hpp"

namespace {

using namespace morvik::wasm;

struct Unlimited final : StoreLimiter {
  Outcome<bool, std::string> memory_growing(std::uint64_t, std::uint64_t) override { return true; }
  bool table_growing(std::uint64_t, std::uint64_t) override { return true; }
  Outcome<std::uint64_t, std::string> epoch_deadline_reached() override { return std::uint64_t{1}; }
};

// (module (memory (export "m") 1))
const std::uint8_t k_memory_module[] = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x05, 0x03,
                                        0x01, 0x00, 0x01, 0x07, 0x05, 0x01, 0x01, 0x6d, 0x02, 0x00};

std::vector<component::ValueTypePtr> world_value_types() {
  const auto& w = morvik::extensions::world_types();
  std::vector<component::ValueTypePtr> out = {
      w.error_cause,        w.host_error,      w.action_door,   w.action_tool,  w.action_gate, w.runtime_action,
      w.file_root,          w.file_place,      w.fetch_request, w.fetch_answer, w.run_request, w.run_output,
      w.repository_summary, w.project_summary, w.brain_view,    w.event,        w.requester};
  out.push_back(component::result_type(component::primitive(component::ValueType::Kind::string), w.host_error));
  out.push_back(component::list_type(w.project_summary));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto types = world_value_types();
  static const auto module = CompiledModule::compile(k_memory_module, sizeof k_memory_module);
  if (size < 6) return 0;
  auto engine = std::make_shared<Engine>();
  Unlimited limits;
  Store store(engine, limits);
  const auto instance = store.instantiate(*module, {});
  const Extern memory = *store.instance_export(*instance, "m");
  auto [base, length] = store.memory(memory);
  const auto& type = *types[data[0] % types.size()];
  std::uint32_t address = 0;
  std::memcpy(&address, data + 1, 4);
  address %= 65536 + 64;  // mostly inside, sometimes just past the end
  const bool flat = data[5] & 1;
  const std::size_t body = size - 6;
  std::memcpy(base, data + 6, std::min<std::size_t>(body, length));
  component::abi::Guest guest{store, memory, std::nullopt, nullptr};
  if (flat) {
    // The core values come from the memory's first bytes, typed as the type flattens.
    std::vector<Val> values;
    std::size_t at = 0;
    for (const auto t : component::abi::flatten(type)) {
      Val v{t, 0, 0};
      std::memcpy(&v.lo, base + (at % 4096), t == ValType::i64 ? 8 : 4);
      at += 8;
      values.push_back(v);
    }
    std::size_t cursor = 0;
    (void)component::abi::lift_flat(guest, type, values, cursor);
  } else {
    (void)component::abi::load(guest, type, address);
  }
  return 0;
}
