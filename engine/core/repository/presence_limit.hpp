#pragma once
// How many commitments an agent surface presents: the install stamp's `presenceLimit` when it is
// usable, else the default, together with how the stamp was read, so a caller can tell a
// configured bound from the default and from a fallback over a stamp that could not be read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/js/js_value.hpp"
#include "engine/core/repository/json_file.hpp"

namespace morvik::engine {

inline constexpr std::uint64_t k_presence_limit = 12;
inline constexpr std::uint64_t k_presence_limit_min = 1;
inline constexpr std::uint64_t k_presence_limit_max = 100;
inline constexpr std::string_view k_presence_limit_key = "presenceLimit";

struct PresenceLimitResolution {
  std::uint64_t limit = k_presence_limit;  // the bound in effect
  bool configured = false;                 // the stamp is an object holding the key at all
  bool invalid = false;                    // the key is there but its value is not usable
  std::optional<JsValue> raw;              // the key's value exactly as the stamp holds it
  // How the stamp was read: "parsed", "not-an-object", "absent", "unreadable", "undecodable",
  // "invalid-json" or "duplicate-keys"; and the sentence that details it (empty for "parsed" and
  // "absent").
  std::string state;
  std::string detail;
};

// A number written as a whole number, with no fraction or exponent, from 1 to 100 (so 12.0 is not
// one); nothing for any other value.
std::optional<std::uint32_t> usable_presence_limit(const JsValue& value);

// The resolution over a stamp already read; `stamp` is its value when it parsed.
PresenceLimitResolution resolve_presence_limit(const JsonFileRead& read, const JsValue* stamp);
// Reads `tools/brain/brain-kit.json` under `repository`. Never fails.
PresenceLimitResolution read_presence_limit(const std::filesystem::path& repository);

}  // namespace morvik::engine
