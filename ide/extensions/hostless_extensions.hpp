#pragma once
// The installed extensions while no extension host runs (its library was refused at start): their
// actions that need no program are registered all the same, and turning one on or off and removing
// one are done on the desktop program's side, under the extensions' own files lock, with no program
// to stop or start.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extensions-model/install/installed.hpp"

namespace morvik::ide {

class DesktopHostServices;
struct ExtensionsStore;

// Registers the actions `installed` contributes, each with the run its hand-overs lead to: a say run
// as those words said to a project's orchestrator, a hand-over to one of the IDE's own actions as
// how that one is done. Answers one problem line for each action left out, in manifest order: "{plain}:
// {why}." for a run that needs the program host or does not resolve, "{plain}: {refusal}" for one the
// registry refuses. Nothing without the "actions:register" grant.
std::vector<std::string> register_extension_actions(const std::shared_ptr<DesktopHostServices>& services,
                                                    const extensions::InstalledExtension& installed);

// Turns `id` on or off on the desktop program's side: the choice written whole with every other
// choice kept, the extension's actions taken away and, turned on, registered again, and
// "extension-enabled" or "extension-disabled" recorded. Fails with "the extensions are
// unavailable", "{id} is not installed." or the writer's sentence.
std::expected<void, std::string> set_enabled_without_host(ExtensionsStore& store, std::string_view id, bool enabled);

// Removes `id` on the desktop program's side: its skills taken out of every repository it enrolled
// them in, its actions taken away, its folder deleted and "extension-removed" recorded. Answers
// "Removed {name}." and what each take-out did; fails with "{id} is not installed.", "{name} was
// not removed: {why}", "the extensions are unavailable" or "{folder} could not be removed ({why}).".
std::expected<std::string, std::string> remove_without_host(ExtensionsStore& store, std::string_view id);

}  // namespace morvik::ide
