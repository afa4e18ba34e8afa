#pragma once
// Which copy of the kit's engine the program carries, what it says about itself, the last refresh
// of the kit recorded beside it, and how long the program's uses of the kit have been taking.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/json/read.hpp"

namespace morvik::ide {

struct EngineTiming {
  std::string engine;
  std::uint64_t runs = 0;
  std::uint64_t median_ms = 0;
  std::uint64_t slowest_ms = 0;
};

struct KitState {
  bool carried = false;
  std::optional<std::string> version;
  std::optional<std::string> source;
  std::optional<std::string> since;
  json::Raw refreshed;  // the refresh journal's last entry, as it stands; null without one
  std::vector<EngineTiming> timings;
  std::optional<std::string> journal;
};
const json::Record<EngineTiming>& json_codec(json::Tag<EngineTiming>);
const json::Record<KitState>& json_codec(json::Tag<KitState>);

// `log` is the kit-use log (`kit-in-use.jsonl`), `kit` the program's own copy of the kit.
KitState read_kit_state(const std::optional<std::filesystem::path>& log,
                        const std::optional<std::filesystem::path>& kit);

}  // namespace morvik::ide
