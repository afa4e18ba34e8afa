#pragma once
// For the tests that kill `brain init` and `brain adopt --apply` midway: what the next status says
// of runs left unfinished, and the writers' temporary files left anywhere in a repository.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/testsupport.hpp"

namespace morvik::engine::unfinished_run_test {

// The findings of the status row about unfinished kit operations, as `morvik brain status --json`
// run in `repo` gives them; empty when the row has none.
inline std::vector<std::string> unfinished_runs_named(const std::filesystem::path& repo) {
  const auto run = morvik::testing::sh(
      "'" + (morvik::testing::build_dir() / "engine" / "morvik").string() + "' brain status --json 2>/dev/null", repo);
  const nlohmann::json envelope = nlohmann::json::parse(run.output, nullptr, false);
  std::vector<std::string> named;
  if (!envelope.is_object()) return {"status gave no envelope: " + run.output};
  for (const nlohmann::json& row : envelope["result"]["detail"]["health"]["checks"])
    if (row["id"] == "upgrade-resolved")
      for (const nlohmann::json& finding : row["findings"]) named.push_back(finding["detail"].get<std::string>());
  return named;
}

// The paths below `repo` named as the engine's writers name their temporary files.
inline std::vector<std::string> leftover_temporaries(const std::filesystem::path& repo) {
  static const std::regex temporary(
      R"(^\..+\.morvik-[0-9]+-[0-9a-z]+\.tmp(-restore)?$|^.+\.tmp-[0-9]+-[0-9a-f]+$|^.+\.[0-9]+-[0-9]+\.part$)");
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(repo))
    if (std::regex_match(entry.path().filename().string(), temporary))
      found.push_back(std::filesystem::relative(entry.path(), repo).string());
  return found;
}

}  // namespace morvik::engine::unfinished_run_test
