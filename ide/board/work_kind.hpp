#pragma once
// What kind of work a board item is. The kind alone decides where the item goes (work_routing.hpp);
// no one types the address. Written as {"kind": word, …the alternative's one key}, the tag first;
// read with the tag anywhere and every key an alternative does not know passed over.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json/fwd.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

// Why a permission is the person's alone.
enum class PersonOnly { passphrase, money, account };
// What a machine problem touches.
enum class Touches { compile_slot, memory, crash };

struct SeenWork {
  bool operator==(const SeenWork&) const = default;
};
struct EngineWork {
  bool operator==(const EngineWork&) const = default;
};
struct SpansRepositoriesWork {
  bool operator==(const SpansRepositoriesWork&) const = default;
};
struct LandingWorkKind {
  bool operator==(const LandingWorkKind&) const = default;
};
struct IdeReleaseWork {
  bool operator==(const IdeReleaseWork&) const = default;
};
// A decision only the person takes, with the raiser's recommended answer (an empty one is a value
// here; routing refuses it).
struct PersonDecisionWork {
  std::string recommendation;
  bool operator==(const PersonDecisionWork&) const = default;
};
struct PermissionBlockWork {
  std::optional<PersonOnly> person_only;
  bool operator==(const PermissionBlockWork&) const = default;
};
struct MachineWork {
  Touches touches = Touches::compile_slot;
  bool operator==(const MachineWork&) const = default;
};

using WorkKind = std::variant<SeenWork, EngineWork, SpansRepositoriesWork, LandingWorkKind, IdeReleaseWork,
                              PersonDecisionWork, PermissionBlockWork, MachineWork>;

// Appends the compact object ({"kind":"seen"}, {"kind":"permissionBlock","personOnly":null}, …).
void serialize_work_kind(const WorkKind& work, std::string& out);
// Reads a parsed value; the error names the key or word at fault.
std::expected<WorkKind, std::string> deserialize_work_kind(const json::Value& value);

const json::Words<PersonOnly>& json_codec(json::Tag<PersonOnly>);
const json::Words<Touches>& json_codec(json::Tag<Touches>);
// Found through the alternatives' namespace.
const json::Union<WorkKind>& json_codec(json::Tag<WorkKind>);

}  // namespace morvik::ide
