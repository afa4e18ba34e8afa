/*
 * Turns the desktop program's project list into component values for guests, and finds a
 * repository's folder for other host functions. Both ask for the list anew on each call, so they
 * follow changes to it, and both answer with an error once the host has gone.
 */
#include "extensions-host/project_functions.hpp"

#include "common/text/utf8.hpp"

namespace morvik::extensions {

using wasm::component::Value;

wasm::component::HostFunc projects_function(ProgramState& state) {
  // The state is captured by reference, so it must outlive the returned function.
  return [&state](std::vector<Value>&) -> HostAnswer {
    // The grant is checked on every call, before the host is touched.
    if (!state.grants.project_read) return fail_with(not_granted(state, "project:read"));
    auto host = host_services(state);
    if (!host) return fail_with(host.error());
    Value::Members projects;
    for (const auto& project : (*host)->services().list_projects()) {
      Value::Members repositories;
      for (const auto& repository : project.repositories) {
        // The fields go by position: name, folder, then the branch, which may be none.
        repositories.push_back(
            Value::members({Value::text(repository.name), Value::text(text::lossy_utf8(repository.path)),
                            repository.branch ? Value::some(Value::text(*repository.branch)) : Value::none()}));
      }
      projects.push_back(Value::members({Value::text(project.name), Value::members(std::move(repositories))}));
    }
    return succeed(Value::members(std::move(projects)));
  };
}

std::expected<std::filesystem::path, HostError> repository_folder(const std::weak_ptr<ExtensionHost>& weak,
                                                                  const std::string& wanted) {
  auto host = weak.lock();
  if (!host) return std::unexpected(HostError{ErrorCause::failed, "The host is closing."});
  for (const auto& project : host->services().list_projects()) {
    for (const auto& repository : project.repositories) {
      // The path is returned as it is listed, without the replacement of invalid parts that guests
      // see, so it still names the real folder.
      if (repository.name == wanted) return std::filesystem::path(repository.path);
    }
  }
  return std::unexpected(
      HostError{ErrorCause::not_found, "There is no repository called " + wanted + " in your projects."});
}

}  // namespace morvik::extensions
