#pragma once
// The installed extensions while no extension host runs (its library was refused at start): their
// actions that need no program are registered all the same.

#include <memory>
#include <string>
#include <vector>

#include "extensions-model/install/installed.hpp"

namespace morvik::ide {

class DesktopHostServices;

// Registers the actions `installed` contributes, each with the run its hand-overs lead to: a say run
// as those words said to a project's orchestrator, a hand-over to one of the IDE's own actions as
// how that one is done. Answers one problem line for each action left out, in manifest order: "{plain}:
// {why}." for a run that needs the program host or does not resolve, "{plain}: {refusal}" for one the
// registry refuses. Nothing without the "actions:register" grant.
std::vector<std::string> register_extension_actions(const std::shared_ptr<DesktopHostServices>& services,
                                                    const extensions::InstalledExtension& installed);

}  // namespace morvik::ide
