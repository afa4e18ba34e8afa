/*
 * Takes in extensions' actions and keeps their ids and tool names apart from each other and from
 * the fixed catalogue. An entry is first tested alone, without the lock, then against the others
 * under it. Adding and removing both leave the lock's scope before telling listeners, so a
 * listener may read the registry. Refusals are returned as text, and no value means success.
 */
#include "ide/actions/actions_registry.hpp"

#include <algorithm>

#include "common/text/unicode.hpp"
#include "ide/actions/action_catalog.hpp"
#include "ide/actions/action_runs.hpp"

namespace morvik::ide {
namespace {

// The empty test comes first because `name[0]` is read next. "push_board" passes; "Push" and "2do"
// fail on their first character.
bool valid_tool_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] < 'a' || name[0] > 'z') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// A missing key and a value that is not a string both give empty text, so a description of 7 is
// refused like an empty one and `get` never throws over the type.
std::string tool_field(const nlohmann::ordered_json& tool, const char* key) {
  const auto it = tool.find(key);
  return it != tool.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The rules an entry must keep whatever the registry holds.
std::optional<std::string> shape_problem(const extensions::ExtensionActionRecord& a) {
  if (text::trim_white_space(a.id).empty() || text::trim_white_space(a.plain).empty())
    return "An action needs an id and a plain name.";
  if (text::trim_white_space(a.extension).empty()) return a.id + " must say which extension it is from.";
  for (const auto& [door, name] : {std::pair{&a.hand, "hand"}, std::pair{&a.talk, "talk"}}) {
    if (text::trim_white_space(door_note(*door)).empty())
      return a.id + "'s " + name + " door says nothing: say where it is, or why there is none.";
  }
  if (door_open(a.talk) && !a.tool) return a.id + " has an open talk door but no tool.";
  // From here on there is a tool, so the lines below may dereference it.
  if (!a.tool) return std::nullopt;
  const std::string tool = tool_field(*a.tool, "name");
  if (!door_open(a.talk)) return a.id + " has a tool (" + tool + ") but says its talk door is closed.";
  if (!valid_tool_name(tool))
    return "The tool \"" + tool +
           "\" may use only lower-case letters, digits and underscores, beginning with a letter.";
  if (text::trim_white_space(tool_field(*a.tool, "description")).empty())
    return "The tool " + tool + " must say what it does, so an agent knows when to use it.";
  return std::nullopt;
}

}  // namespace

bool door_open(const extensions::Door& door) { return std::holds_alternative<extensions::DoorOpen>(door); }

std::string_view door_note(const extensions::Door& door) {
  // The view points into `door`, so it is good only while that door lives unchanged.
  return std::visit([](const auto& d) -> std::string_view { return d.text; }, door);
}

std::optional<std::string> check_action(ActionsRegistry& registry, ActionRuns& runs, RegistryAction action) {
  if (auto problem = shape_problem(action.record)) return problem;
  // Empty here means the action has no tool, since the shape test has already refused a tool
  // without a valid name.
  const std::string tool = action.record.tool ? tool_field(*action.record.tool, "name") : std::string();
  {
    // Held from the look-up to the insert, so two threads adding the same id cannot both find it
    // free.
    auto entries = registry.entries.lock();
    if (!entries) return "the actions are unavailable";
    const bool built_in_id = action_by_id(action.record.id).has_value();
    const bool known_id = std::any_of((*entries)->begin(), (*entries)->end(),
                                      [&](const RegistryAction& e) { return e.record.id == action.record.id; });
    if (built_in_id || known_id) return "There is already an action " + action.record.id + ".";
    if (!tool.empty()) {
      const bool built_in_tool = action_by_tool(tool) != nullptr;
      const bool known_tool = std::any_of((*entries)->begin(), (*entries)->end(), [&](const RegistryAction& e) {
        return e.record.tool && tool_field(*e.record.tool, "name") == tool;
      });
      if (built_in_tool || known_tool) return "There is already a tool called " + tool + ".";
    }
    (*entries)->push_back(std::move(action));
  }
  notify_actions_changed(runs);
  return std::nullopt;
}

std::optional<RegistryAction> find_action(ActionsRegistry& registry, std::string_view id) {
  auto entries = registry.entries.lock();
  if (!entries) return std::nullopt;
  for (const auto& e : **entries) {
    // The copy is made while the lock is held, so it stays usable after the entry is removed.
    if (e.record.id == id) return e;
  }
  return std::nullopt;
}

void remove_actions(ActionsRegistry& registry, ActionRuns& runs,
                    const std::function<bool(const RegistryAction&)>& matches) {
  std::size_t removed = 0;
  {
    auto entries = registry.entries.lock();
    if (!entries) return;
    const auto before = (*entries)->size();
    // `matches` runs with the lock held, so it must not call anything that takes this lock again.
    std::erase_if(**entries, matches);
    removed = before - (*entries)->size();
  }
  if (removed) notify_actions_changed(runs);
}

std::string explain_ide_action(std::string_view action, bool for_session) {
  const auto found = action_by_id(action);
  if (!found) return "There is no action " + std::string(action) + ".";
  // An action without a tool falls through to the window's answer even for a session, as
  // "project.start" does.
  if (for_session && !found->tool.empty())
    return "This is the IDE's own " + std::string(found->plain) + ": call " + std::string(found->tool) + " for it.";
  return "This is the IDE's own \"" + std::string(found->plain) +
         "\", which is done in the window: " + std::string(found->hand.note) + ".";
}

}  // namespace morvik::ide
