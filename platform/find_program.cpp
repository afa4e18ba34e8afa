/*
 * Turns a program name into the path of an executable file. The overloads without a ProgramSearch
 * read the environment and pass it to those that take one, so the lookup itself depends only on
 * its arguments and the file system. resolve_program builds on find_program, which walks the list
 * from search_folders and stops at the first match.
 */
#include "platform/find_program.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/process.hpp"

namespace morvik::platform {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::filesystem::path> search_folders(const ProgramSearch& search) {
  std::vector<std::filesystem::path> folders;
  if (search.path) {
    std::string_view rest(*search.path);
    while (true) {
      const std::size_t colon = rest.find(':');
      // With "/a::/b" the passes see "/a", "" and "/b", and the empty one is dropped. In the last
      // pass colon is npos, so substr takes all that remains.
      if (const auto folder = rest.substr(0, colon); !folder.empty()) folders.emplace_back(folder);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // A prefix that is set but empty counts as none, so the folder under home is used instead.
  if (search.npm_prefix && !search.npm_prefix->empty()) {
    folders.push_back(std::filesystem::path(*search.npm_prefix) / "bin");
  } else if (search.home && !search.home->empty()) {
    folders.push_back(std::filesystem::path(*search.home) / ".npm-global" / "bin");
  }
  if (search.home && !search.home->empty()) folders.push_back(std::filesystem::path(*search.home) / ".local" / "bin");
  return folders;
}

}  // namespace

ProgramSearch ProgramSearch::from_environment() {
  auto npm_prefix = env("npm_config_prefix");
  // Only an unset lower-case variable leads here; one set to an empty string is kept and hides the
  // upper-case one.
  if (!npm_prefix) npm_prefix = env("NPM_CONFIG_PREFIX");
  return ProgramSearch{env("PATH"), env("HOME"), std::move(npm_prefix)};
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
  return find_program(name, ProgramSearch::from_environment());
}

std::optional<std::filesystem::path> find_program(const std::string& name, const ProgramSearch& search) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return std::filesystem::path(name);
    return std::nullopt;
  }
  for (const auto& folder : search_folders(search)) {
    std::filesystem::path candidate = folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<ResolvedProgram> resolve_program(const std::string& name, std::vector<std::string> args) {
  return resolve_program(name, std::move(args), ProgramSearch::from_environment());
}

std::optional<ResolvedProgram> resolve_program(const std::string& name, std::vector<std::string> args,
                                               const ProgramSearch& search) {
  auto found = find_program(name, search);
  if (!found) return std::nullopt;
  return ResolvedProgram{std::move(*found), std::move(args)};
}

}  // namespace morvik::platform
