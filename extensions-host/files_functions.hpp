#pragma once
// The interface `morvik:extension/files`: reading, writing and listing files in the person's
// repositories ("project:" grants) and in the extension's own data folder ("data:" grants), each
// held to the "fs:read" or "fs:write" paths the person granted. Every open goes beneath its base
// folder in one step, so no link, dangling or swapped in meanwhile, leads out of it; a write goes
// to a temporary sibling that is renamed over the file, so a file is always whole, and a link at
// the target is replaced, never written through; a refused write changes nothing on disk.

#include <optional>
#include <string>
#include <string_view>

#include "extensions-host/host_function.hpp"

namespace morvik::extensions {

// The path a program names inside a root, "\" read as "/", with empty and "." parts dropped and
// joined by "/" (empty for the root itself); none when it begins with "/" or "~", holds a ":" or
// has a ".." part.
std::optional<std::string> normalize_scoped_path(std::string_view path);

// The granted forms; each tests the permission it needs itself ("fs:read" for `read` and
// `entries`, "fs:write" for `write`).
wasm::component::HostFunc files_read_function(ProgramState& state);
wasm::component::HostFunc files_write_function(ProgramState& state);
wasm::component::HostFunc files_entries_function(ProgramState& state);

}  // namespace morvik::extensions
