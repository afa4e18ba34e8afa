/*
 * Finds a repository's main checkout through git and looks there for the files that mark a proof
 * run.
 */
#include "ide/git/proof_run.hpp"

#include <system_error>

#include "ide/git/git.hpp"

namespace morvik::ide {

std::optional<std::string> proof_run_in_flight(const std::filesystem::path& folder) {
  auto common_dir = run_git(folder, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
  if (!common_dir || common_dir->empty()) return std::nullopt;
  // Linked worktrees share the main checkout's git folder, so /r/.git leads to /r from any of
  // them.
  const std::filesystem::path checkout = std::filesystem::path(*common_dir).parent_path();
  if (checkout.empty()) return std::nullopt;
  const std::filesystem::path evidence = checkout / "scripts" / "obligations" / "evidence";
  for (const char* name : {"run-in-flight.json", "mutation-in-flight.json"}) {
    // With the error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(evidence / name, ec)) continue;
    return "A Morvik proof run is in flight in " + checkout.string() + " (" + name +
           "). While it runs, a new worktree, commit or reference there would stop it, so the IDE changes nothing "
           "in its git until it ends.";
  }
  return std::nullopt;
}

}  // namespace morvik::ide
