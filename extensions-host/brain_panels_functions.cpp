/*
 * Gives a program one view of a project's brain and takes messages for its panels. Both functions
 * keep a reference to the ProgramState, which must outlive them, and both settle what the grants
 * and the manifest can decide before they ask for the host's services. A refusal names what was
 * asked for and, where a grant is too narrow, lists what was granted.
 */
#include "extensions-host/brain_panels_functions.hpp"

#include <algorithm>

#include "common/json/value.hpp"
#include "common/text/join.hpp"
#include "extensions-host/extension_log.hpp"

namespace morvik::extensions {
namespace {

using wasm::component::Value;

// The index of the view's case picks the name here, so case 2 reads "plan"; the order must stay
// that of the interface's cases.
constexpr std::string_view k_views[] = {"decisions", "intent", "plan", "status", "questions"};

bool holds(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

wasm::component::HostFunc read_brain_function(ProgramState& state) {
  return [&state](std::vector<Value>& args) -> HostAnswer {
    if (!state.grants.brain_read) return fail_with(not_granted(state, "brain:read"));
    const std::string& project = args.at(0).as_text();
    const std::string view(k_views[args.at(1).as_case().index]);
    const auto& granted = state.grants.brain_read->views;
    // The names must match exactly, and a grant with an empty list refuses every view.
    if (!holds(granted, view))
      return fail_with({ErrorCause::outside_scope, state.name + " was not granted the brain's " + view +
                                                       " (it was granted: " + text::join(granted, ", ") + ")."});
    auto host = host_services(state);
    if (!host) return fail_with(host.error());
    HostServices& services = (*host)->services();
    const auto projects = services.list_projects();
    // Project names are compared exactly, so "shop" doesn't find "Shop".
    if (std::none_of(projects.begin(), projects.end(), [&](const ProjectSummary& p) { return p.name == project; }))
      return fail_with({ErrorCause::not_found, "There is no project called " + project + "."});
    auto text = services.read_brain(project, view);
    if (!text) return fail_with({ErrorCause::failed, text.error()});
    // The size is in bytes and the limit itself is allowed: 4,194,304 passes and one more is
    // refused.
    if (text->size() > k_max_brain_view)
      return fail_with({ErrorCause::too_large, "The " + view + " of " + project + " is larger than 4 MiB."});
    // Only a read that succeeded is logged; every refusal has returned before this line.
    append_extension_log(state.folder, "read the " + view + " of " + project + "'s brain", *state.clock);
    return succeed(Value::text(std::move(*text)));
  };
}

wasm::component::HostFunc post_to_panel_function(ProgramState& state) {
  return [&state](std::vector<Value>& args) -> HostAnswer {
    const std::string& id = args.at(0).as_text();
    const std::string& message = args.at(1).as_text();
    const auto& panels = state.manifest.contributes.panels;
    const auto panel = std::find_if(panels.begin(), panels.end(), [&](const Panel& p) { return p.id == id; });
    if (panel == panels.end()) return fail_with({ErrorCause::not_found, state.name + " has no panel " + id + "."});
    const std::vector<std::string> granted =
        state.grants.ui_panel ? state.grants.ui_panel->placements : std::vector<std::string>{};
    if (!holds(granted, panel->placement))
      return fail_with({ErrorCause::outside_scope, state.name + " was not granted a panel in " + panel->placement +
                                                       " (it was granted: " + text::join(granted, ", ") + ")."});
    // The size is checked before parsing, so an oversized message is never parsed.
    if (message.size() > k_max_panel_message)
      return fail_with({ErrorCause::too_large, "A panel's message is at most 64 KiB."});
    if (!json::parse(message)) return fail_with({ErrorCause::refused, "A panel's message is JSON."});
    auto host = host_services(state);
    if (!host) return fail_with(host.error());
    return fail_with({ErrorCause::failed, (*host)->services().post_to_panel()});
  };
}

}  // namespace morvik::extensions
