#pragma once
// Loading turns one installed extension into a running program: it checks that the extension may
// run, reads and compiles its component (reusing a kept compiled form), links it by what the
// person granted, makes its store under the host's limits, enters it into the running table,
// starts its thread, registers the actions its program carries out and waits for its `start`.
// Loading an extension that already runs does nothing and succeeds; two loads at once leave one
// program.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "extensions-host/extension_host.hpp"
#include "extensions-model/action.hpp"
#include "extensions-model/install/installed.hpp"

namespace morvik::extensions {

// The largest program file a load reads: 32 MiB.
inline constexpr std::uintmax_t k_max_program_bytes = 33'554'432;

// Nothing when the program runs, or the first refusal in its own sentence.
std::expected<void, std::string> load_extension(const std::shared_ptr<ExtensionHost>& host, const std::string& id);

// `load_extension`, whose failure goes to the services' `report_failure`: the body of the
// "extension {id} starting" threads of the desktop program's start.
void load_extension_job(const std::shared_ptr<ExtensionHost>& host, const std::string& id);

// The extension's folder, or "\"{id}\" is not an extension's id.".
std::expected<std::filesystem::path, std::string> extension_folder(const std::filesystem::path& extensions_folder,
                                                                   const std::string& id);

// The final run of the action `id` among one extension's `actions`, following hand-overs between
// them: a say or program run, or a hand-over to an action the extension does not have. Fails with
// "it runs {id}, which it does not have", "it comes back round to {id}", or "running {program} by
// itself waits: a program extension runs it through its host instead".
std::expected<ActionRun, std::string> resolve_run_target(const std::vector<Action>& actions, const std::string& id);

// The same chain followed where no program host runs the extension, which carries out only say
// runs and hand-overs: a program run fails with "program code runs once the program host is built
// (EQ-076)" and a spawn with "running {program} waits for the program host (EQ-076)".
std::expected<ActionRun, std::string> resolve_action_chain(const std::vector<Action>& actions, const std::string& id);

// What the host hands over for registering `action` of `extension`.
ExtensionActionRecord new_extension_action_record(const std::string& extension, const Action& action);

}  // namespace morvik::extensions
