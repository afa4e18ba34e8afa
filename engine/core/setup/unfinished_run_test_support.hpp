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
#include <utility>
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
    {"a folder", true},
    {"an unwritable kit folder", true},
};

// The sentence a run of `operation` ("init" or "adopt") that `at` refuses gives.
inline std::string refusal_for(std::string_view operation, const AtJournal& at) {
  const bool folder = at.what == std::string_view("a folder");
  return "Morvik could not write this run's journal, tools/brain/." + std::string(operation) + "-journal.json (" +
         (folder             ? "a folder stands at that name"
          : ::geteuid() == 0 ? "EPERM"
                             : "EACCES") +
         "). A brain " + std::string(operation) +
         " keeps it there from before its first change to after its last, so that one stopped midway is known as "
         "unfinished; nothing was written. " +
         (folder ? "Move that folder out of the way" : "Make sure this account can write to tools/brain") +
         ", and re-run.";
}

// What `place_at_journal` put in place, taken back when it ends: a kit folder made unwritable is
// writable again, so that the test's folder can be removed.
class PlacedAtJournal {
 public:
  PlacedAtJournal() = default;
  explicit PlacedAtJournal(std::filesystem::path unwritable) : unwritable_(std::move(unwritable)) {}
  PlacedAtJournal(PlacedAtJournal&& other) noexcept : unwritable_(std::exchange(other.unwritable_, {})) {}
  PlacedAtJournal& operator=(PlacedAtJournal&&) = delete;
  ~PlacedAtJournal() {
    if (unwritable_.empty()) return;
    (void)morvik::testing::sh("chattr -i " + morvik::testing::shell_quoted(unwritable_.string()) + " 2>/dev/null");
    std::error_code ec;
    std::filesystem::permissions(unwritable_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
  }

 private:
  std::filesystem::path unwritable_;
};

// Makes `folder` refuse new entries: by its permissions, or for the superuser, whom permissions do
// not stop, by the file system's immutable flag. False where neither can be had here.
inline bool make_unwritable(const std::filesystem::path& folder) {
  if (::geteuid() != 0) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    return true;
  }
  return morvik::testing::sh("chattr +i " + morvik::testing::shell_quoted(folder.string()) + " 2>/dev/null").status ==
         0;
}

// Whether `at` can be put in place here: an unwritable folder cannot where the superuser runs the
// tests on a file system without the immutable flag.
inline bool can_place_at_journal(const AtJournal& at) {
  static const bool unwritable = [] {
    morvik::testing::TempDir dir;
    const bool made = make_unwritable(dir.path());
    PlacedAtJournal undo(dir.path());
    return made;
  }();
  return at.what != std::string_view("an unwritable kit folder") || unwritable;
}

// Puts `at.what` at `journal` (in a repository's tools/brain/), `outside` being the file beside the
// repository that a second name or a link names, and that must stay as it is. Call it only where
// `can_place_at_journal`.
inline PlacedAtJournal place_at_journal(const AtJournal& at, const std::filesystem::path& journal,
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
  else if (what == "a folder")
    morvik::testing::write_file(journal / "notes.md", "a person's notes\n");
  else if (what == "an unwritable kit folder" && make_unwritable(journal.parent_path()))
    return PlacedAtJournal(journal.parent_path());
  return {};
}

}  // namespace morvik::engine::unfinished_run_test
