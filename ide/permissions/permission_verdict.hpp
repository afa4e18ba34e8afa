#pragma once
// A project's permissions applied to one act: whether agents simply do it, ask the person first, or
// never do it, with one plain reason; and the hand, which answers the same for the program's own
// actions by id.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/actions/action_catalog.hpp"
#include "ide/permissions/hand.hpp"
#include "ide/permissions/permissions.hpp"

namespace morvik::ide {

struct PermissionSubject {
  std::vector<PermissionArea> areas;  // the areas the act touches
  bool changes = true;                // false when it only reads
  ActionGate gate = ActionGate::acts;
};

// This month's spend: unknown (with why) or known.
struct Spent {
  bool known = false;
  std::string why;  // when unknown
  std::uint64_t cents = 0;
  std::string currency;
  std::string source;
};

// The spend every verdict is given: the agent programs do not say what they bill.
Spent unknown_spend();

enum class VerdictOutcome { acts, asks, refused };

struct Verdict {
  VerdictOutcome outcome = VerdictOutcome::asks;
  std::string reason;
  bool operator==(const Verdict&) const = default;
};

std::string_view outcome_word(VerdictOutcome outcome);  // "acts", "asks", "refused"

// Pure: reads nothing but its arguments.
Verdict permission_verdict(const Permissions& record, const PermissionSubject& subject, const Spent& spent);

// Why spending is an ask under the monthly limit, or none when the spend is known to be below it.
std::optional<std::string> limit_reason(const std::optional<Limit>& limit, const Spent& spent);

// The hand start-up installs: reads the project's permissions afresh (the default record without a
// project) and weighs the action's catalogue gate and area. An id the catalogue does not know, and
// a personOnly action that would otherwise ask, answer `never`.
HandAnswer permission_hand(const std::filesystem::path& data_folder, const std::optional<std::string>& project,
                           std::string_view action_id);

// The hand before start-up installs the permissions: the catalogue gate alone.
HandAnswer catalogue_hand(std::string_view action_id);

}  // namespace morvik::ide
