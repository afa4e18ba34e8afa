#pragma once
// The program's own actions, the person's and the agents': for each its id, plain title, palette
// phrasings, the person's door and the agents' door, its gate and, for the actions agents do through
// a tool, the tool's name and its definition. Fixed in the program (read once from the embedded
// catalog.json); any thread reads it without a lock, and the rows live as long as the program.

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvik::ide {

// How far an agent may go with an action without the person.
enum class ActionGate { acts, person_taps, person_only };

// Whether one side of an action has a door: there, not built yet, or never.
enum class DoorState { open, not_yet, never };

struct Door {
  DoorState state = DoorState::never;
  std::string_view note;  // where the action is done, or why there is no door; never empty
};

struct CatalogAction {
  std::string_view id;
  std::string_view plain;
  std::string_view exact;  // always the id
  Door hand;               // the person's door, in the window
  Door talk;               // the agents' door
  std::string_view tool;   // empty: agents have no tool for it
  ActionGate gate = ActionGate::person_only;
  std::span<const std::string_view> palette;  // none to three phrasings, placeholders unfilled
  std::size_t position = 0;

  // The tool's definition, built afresh on each call ("name", "title", "description",
  // "inputSchema", "annotations" where the tool only reads); null for a row without a tool.
  nlohmann::ordered_json definition() const;
};

// The bytes of the catalogue's data (catalog.json) as embedded in the program.
std::string_view action_catalog_text();

// Every row, in the catalogue's order.
std::span<const CatalogAction> action_catalog();
// The row with exactly this id (byte for byte), or none.
std::optional<CatalogAction> action_by_id(std::string_view id);
// The row whose tool is exactly this name, or none; rows without a tool never match. Allocates nothing.
const CatalogAction* action_by_tool(std::string_view tool);
// The gate of the row with this id; `person_only` for an id no row has.
ActionGate gate_of_action(std::string_view id);

std::string_view gate_word(ActionGate gate);        // "acts", "personTaps", "personOnly"
std::string_view door_state_word(DoorState state);  // "open", "notYet", "never"

// The row as the actions listing carries it, as JSON text: "id", "plain", "exact", "hand", "talk",
// "tool" (null without one), "gate", "palette", in that order; appended to `out`.
void append_listed_action(std::string& out, const CatalogAction& action);
// The whole catalogue as the listing's JSON array (written once, when the catalogue is first read).
std::string listed_catalog_json();

// The rule that tells agents what belongs in the decisions ledger; ends the descriptions of the
// tools that offer decisions.
extern const std::string_view k_ledger_class_rule;

// Where the definition of `report` takes its input schema from: the orchestrator's own tool schemas
// (an object whose "report" entry is copied). Set once at start-up; until then, and when the source
// gives no "report", the definition carries its fixed description and a bare object schema.
using OrchestratorToolSchemas = nlohmann::ordered_json (*)();
void use_orchestrator_tool_schemas(OrchestratorToolSchemas source);

}  // namespace morvik::ide
