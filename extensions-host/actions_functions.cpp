/*
 * Answers a program's calls to add an action to the registry and to take one away again. Both
 * returned functions keep a reference to the ProgramState, which must outlive them, and both check
 * the actions:register grant first. Registering reads the component's values by position, builds
 * an ExtensionActionRecord with the help of door_of and tool_of, and hands it over once the checks
 * have passed. The running record is updated last, through remember, so it follows what the
 * registry has accepted.
 */
#include "extensions-host/actions_functions.hpp"

#include <algorithm>

#include "common/json/nlohmann.hpp"
#include "common/json/value.hpp"
#include "extensions-model/validation/checks.hpp"

namespace morvik::extensions {
namespace {

using wasm::component::Value;

Door door_of(const Value& v) {
  const auto& c = v.as_case();
  const std::string& text = c.payload.at(0).as_text();
  if (c.index == 0) return DoorOpen{text};
  return DoorNever{text};
}

std::optional<std::string> optional_text(const Value& v) {
  const auto& c = v.as_case();
  if (c.index == 0) return std::nullopt;
  return c.payload.at(0).as_text();
}

// The registry's tool object: name, description, input schema and, when there is one, title.
std::expected<std::optional<nlohmann::ordered_json>, HostError> tool_of(const Value& v) {
  // Case 0 is "no tool", which is a valid answer and not an error; the members that follow are
  // name, title, description and schema, in that order.
  const auto& c = v.as_case();
  if (c.index == 0) return std::nullopt;
  const auto& tool = c.payload.at(0).as_members();
  const std::string& name = tool.at(0).as_text();
  auto schema = json::parse(tool.at(3).as_text());
  if (!schema)
    return std::unexpected(HostError{ErrorCause::refused, "The tool " + name + "'s input schema is not JSON."});
  // The ordered object keeps the order of insertion, so the title, when there is one, comes last
  // in the dumped text.
  nlohmann::ordered_json out;
  out["name"] = name;
  out["description"] = tool.at(2).as_text();
  out["inputSchema"] = json::to_ordered(schema->root());
  if (auto title = optional_text(tool.at(1))) out["title"] = *title;
  return out;
}

// Keeps the program's own short id, not the full one. It does nothing when the running record is
// gone or its names can't be locked.
void remember(const ProgramState& state, const std::string& id, bool add) {
  auto record = state.handle.lock();
  if (!record) return;
  auto names = record->action_names.lock();
  if (!names) return;
  if (add) {
    (*names)->insert(id);
  } else {
    (*names)->erase(id);
  }
}

}  // namespace

wasm::component::HostFunc register_action_function(ProgramState& state) {
  return [&state](std::vector<Value>& args) -> HostAnswer {
    if (!state.grants.actions_register) return fail_with(not_granted(state, "actions:register"));
    const auto& action = args.at(0).as_members();
    auto host = host_services(state);
    if (!host) return fail_with(host.error());
    const std::string& id = action.at(0).as_text();
    if (!is_valid_id_part(id))
      return fail_with(
          {ErrorCause::refused, "\"" + id + "\" is not an action's id: lower-case letters, digits and dashes."});
    const auto& contributed = state.manifest.contributes.actions;
    // An action the manifest already contributes answers ok, but nothing is registered or
    // remembered for it.
    if (std::any_of(contributed.begin(), contributed.end(), [&](const Action& a) { return a.id == id; }))
      return succeed();
    HostServices& services = (*host)->services();
    const std::string full_id = state.manifest.id + "." + id;
    // Any owner counts, this extension included, so registering the same id twice is refused until
    // it is removed.
    if (services.action_owner(full_id))
      return fail_with({ErrorCause::refused, "There is already an action " + full_id + "."});
    auto tool = tool_of(action.at(5));
    if (!tool) return fail_with(tool.error());
    ExtensionActionRecord record;
    record.id = full_id;
    record.extension = state.id;
    record.plain = action.at(1).as_text();
    for (const auto& word : action.at(2).as_members()) record.palette.push_back(word.as_text());
    record.hand = door_of(action.at(3));
    record.talk = door_of(action.at(4));
    record.tool = std::move(*tool);
    // Only case 2 gives person_only; cases 0 and 1 both become person_taps.
    record.gate = action.at(6).as_case().index == 2 ? Gate::person_only : Gate::person_taps;
    // The registry can still refuse with a text of its own; returning here keeps the id out of the
    // running record.
    if (auto refused = services.register_action(std::move(record))) return fail_with({ErrorCause::refused, *refused});
    remember(state, id, true);
    return succeed();
  };
}

wasm::component::HostFunc remove_action_function(ProgramState& state) {
  return [&state](std::vector<Value>& args) -> HostAnswer {
    if (!state.grants.actions_register) return fail_with(not_granted(state, "actions:register"));
    const std::string& id = args.at(0).as_text();
    auto host = host_services(state);
    if (!host) return fail_with(host.error());
    HostServices& services = (*host)->services();
    const std::string full_id = state.manifest.id + "." + id;
    // An id nobody owns and an id another extension owns get the same answer, because neither
    // owner equals this one.
    if (services.action_owner(full_id) != state.id)
      return fail_with({ErrorCause::not_found, state.name + " has no action " + id + "."});
    services.remove_action(full_id);
    remember(state, id, false);
    return succeed();
  };
}

}  // namespace morvik::extensions
