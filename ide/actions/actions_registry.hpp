#pragma once
// The actions registry as far as extensions use it: the runnable actions extensions contribute,
// each with the extension it comes from and the runner the host stored with it, under a lock that
// remembers a holder that failed; and the entry test every new action passes. The registry's
// listeners are the action runs' (`notify_actions_changed`), told after the lock is released.
// The whole actions feature (the catalogue's own runs, recipes, doors in the window) replaces the
// parts it needs.

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "extensions-host/host_services.hpp"

namespace morvik::ide {

struct ActionRuns;

// What running an action answers: its answer, or a refusal.
using ActionRunner = std::function<std::expected<std::string, std::string>(
    const std::optional<extensions::SessionRef>& session, const nlohmann::ordered_json& arguments)>;

struct RegistryAction {
  extensions::ExtensionActionRecord record;  // its id, doors, tool and settings, and its extension
  ActionRunner runner;
};

struct ActionsRegistry {
  sync::Poisonable<std::vector<RegistryAction>> entries;
};

// Whether a door of an extension's action is open, and its note (where it is, or why there is none).
bool door_open(const extensions::Door& door);
std::string_view door_note(const extensions::Door& door);

// Enters `action` after its test, then tells the listeners; the first rule it breaks, in the
// program's words ("An action needs an id and a plain name.", "There is already an action {id}.",
// "There is already a tool called {tool}.", …), or "the actions are unavailable".
std::optional<std::string> check_action(ActionsRegistry& registry, ActionRuns& runs, RegistryAction action);

// A copy of the first entry with this id, or none (also when the lock is poisoned).
std::optional<RegistryAction> find_action(ActionsRegistry& registry, std::string_view id);

// Takes out every entry `matches` picks, keeping the others in order, and tells the listeners when
// one went. Nothing happens when the lock is poisoned.
void remove_actions(ActionsRegistry& registry, ActionRuns& runs,
                    const std::function<bool(const RegistryAction&)>& matches);

// The refusal of a desktop program's own action named by an extension's: "There is no action
// {name}.", "This is the IDE's own {title}: call {tool} for it." when asked for a session and the
// action has a tool, else "This is the IDE's own \"{title}\", which is done in the window: {where}."
// with the note of the action's door in the window.
std::string explain_ide_action(std::string_view action, bool for_session);

}  // namespace morvik::ide
