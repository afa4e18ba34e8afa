#pragma once
// For the tests of the journals `brain init` and `brain adopt --apply` keep: what the next status
// says of runs left unfinished, the writers' temporary files left anywhere in a repository, and what
// an agent that can write the repository may leave at a journal's name.

#include <sys/stat.h>
#include <unistd.h>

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

// What may stand at a journal's name when a run begins, and whether the run then goes on with its
// journal in that name's place or is refused before it changes anything.
struct AtJournal {
  std::string_view what;
  bool refused;
};
inline constexpr AtJournal k_at_journal[] = {
    {"nothing", false},
    {"an earlier run's journal", false},
    {"a second name of a file outside the repository", false},
    {"a symbolic link to that file", false},
    {"a pipe", false},
};

// Puts `at.what` at `journal` (in a repository's tools/brain/), `outside` being the file beside the
// repository that a second name or a link names, and that must stay as it is.
inline void place_at_journal(const AtJournal& at, const std::filesystem::path& journal,
                             const std::filesystem::path& outside) {
  namespace fs = std::filesystem;
  morvik::testing::write_file(outside, "the person's own file, never a journal\n");
  const std::string_view what = at.what;
  if (what == "an earlier run's journal")
    morvik::testing::write_file(journal, "{\"schema\": \"morvik.kit-operation-journal\"}\n");
  else if (what == "a second name of a file outside the repository")
    fs::create_hard_link(outside, journal);
  else if (what == "a symbolic link to that file")
    fs::create_symlink(fs::relative(outside, journal.parent_path()), journal);
  else if (what == "a pipe")
    ::mkfifo(journal.c_str(), 0644);
}

}  // namespace morvik::engine::unfinished_run_test
