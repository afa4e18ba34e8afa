#pragma once
// The program's own actions as the permissions read them: id, title, the tool agents call it through
// (empty when only the person takes it) and its gate. Fixed in the program; read from any thread.

#include <optional>
#include <span>
#include <string_view>

namespace morvik::ide {

// How far an agent may go with an action without the person.
enum class ActionGate { acts, person_taps, person_only };

struct CatalogAction {
  std::string_view id;
  std::string_view title;
  std::string_view tool;  // empty: agents have no tool for it
  ActionGate gate;
};

// Every row, in the catalogue's order.
std::span<const CatalogAction> action_catalog();
// The row with exactly this id, or none.
std::optional<CatalogAction> action_by_id(std::string_view id);
// The gate of the row with this id; `person_only` for an id no row has.
ActionGate gate_of_action(std::string_view id);

}  // namespace morvik::ide
