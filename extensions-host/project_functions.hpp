#pragma once
// The interface `morvik:extension/project` (the person's projects and their repositories, for a
// program granted "project:read") and the look-up of a repository's folder by its name that the
// file and process functions share. Both ask the desktop program's `list_projects`.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "extensions-host/host_function.hpp"

namespace morvik::extensions {

// `projects`: every project with its repositories, in the person's order (an empty list when the
// project list cannot be read), each repository's folder as text with invalid parts replaced.
wasm::component::HostFunc projects_function(ProgramState& state);

// The folder of the first repository, project by project, whose name is byte-equal to `wanted`:
// "There is no repository called {wanted} in your projects." (not-found) when none is, "The host is
// closing." (failed) when the host is gone.
std::expected<std::filesystem::path, HostError> repository_folder(const std::weak_ptr<ExtensionHost>& host,
                                                                  const std::string& wanted);

}  // namespace morvik::extensions
