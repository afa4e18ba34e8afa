#pragma once
// Plain words for what a shell command or one of the program's own actions would do, for the inbox
// card that asks the person to allow it. Pure: no state, no locks, no failures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/fwd.hpp"

namespace morvik::ide {

enum class RiskLevel : std::uint8_t { safe = 0, caution = 1, careful = 2 };

struct Risk {
  RiskLevel level = RiskLevel::safe;
  std::string why;       // the consequences of the most serious pieces, "; "-joined, first letter upper-case
  std::string from;      // those pieces as written, joined with " · "
  bool partial = false;  // some piece could not be read

  bool operator==(const Risk&) const = default;
};

// Reads the command line as a shell splits it (";", "&&", "||", "|", line feeds; quotes kept
// whole) and names the most serious effect of its pieces. None when no piece can be read, or when
// every readable piece only reads while another cannot be read: a command is never called "only
// reads" while part of it is unknown. Command substitution (`$(…)` and backticks) cannot be read.
std::optional<Risk> command_risk(std::string_view command);

// The permission area of an action id of the program's own catalogue, or none.
enum class PermissionArea : std::uint8_t {
  repositories,
  landing,
  helpers,
  messages,
  plan,
  preview,
  accounts,
  extensions,
  network,
  spending,
  decisions,
  reading,
  permissions,
};
std::optional<PermissionArea> action_risk_class(std::string_view action_id);
std::string_view permission_area_word(PermissionArea area);

const json::Words<RiskLevel>& json_codec(json::Tag<RiskLevel>);
const json::Record<Risk>& json_codec(json::Tag<Risk>);

}  // namespace morvik::ide
