#pragma once
// The changes of installed extensions that wait for a restart, as the store lists them: each
// extension's waiting change, with the running programs that hold its files open.

#include <vector>

#include "extensions-host/extension_host.hpp"
#include "extensions-model/install/pending.hpp"

namespace morvik::extensions {

// Every installed extension's waiting change, in the order of the installed extensions (by id),
// each with the processes of this user holding a file open in the folder the change needs free
// (`ide` for this program and the processes it started).
std::vector<Pending> pending_extension_changes(ExtensionHost& host);

}  // namespace morvik::extensions
