#pragma once
// The project's files as the file browser and the file commands see them: the roots of a project,
// who writes in each, one folder's entries with those the repository ignores marked, and saving a
// file. Every path is opened beneath its root in one step (platform/beneath.hpp), so no link, ".."
// part or FIFO leads a listing, a view or a write anywhere else. Plain blocking calls, safe from any
// thread; they hold no state but the shared worktree cache.

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/files/file_roots.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

// The repositories of a project, in the project's order.
std::vector<RepositoryEntry> project_repositories(const Project& project);

// Every folder of every project: for each repository in order, its worktrees as git lists them
// (main checkout first), then the repository's folder as stored. A repository git cannot list adds
// only its folder.
std::vector<std::string> project_folders(WorktreeListCache& cache, const std::vector<Project>& projects);

// `path` made canonical (links followed) when it exists and lies inside one of `allowed`, each made
// canonical too. Else "{path} cannot be found ({error})" or "{path} is not in one of your projects'
// folders, so the IDE does not open it.", {path} with its control characters shown as pictures
// (`text::shown_controls`); a path that holds a NUL, which no file name holds and which would cut
// it short for the system, is refused with `k_impossible_path_characters` before it is looked up.
std::expected<std::filesystem::path, std::string> path_in_projects(std::string_view path,
                                                                   const std::vector<std::string>& allowed);

// The labels of the running sessions working in `folder` (same path key), in the sessions' order;
// orchestrators are never writers.
std::vector<std::string> writers_at(std::string_view folder, const std::vector<Session>& sessions);

// The root of `project` whose folder names the same place as `root`; else "{root} is not one of
// {project}'s folders.".
std::expected<FileRoot, std::string> resolve_project_root(WorktreeListCache& cache, const Project& project,
                                                          std::string_view root, const std::vector<Session>& sessions);

// The folder names that stand in for the ignore rules outside a git work tree.
bool is_ignored_folder_name(std::string_view name);

struct FolderEntry {
  std::string name;
  std::string rel;
  bool dir = false;
  std::uint64_t size = 0;
  bool ignored = false;
};

// One folder's entries, kept compactly: every name in one text, each entry a few numbers.
struct FolderListing {
  static constexpr std::uint32_t k_same_name = UINT32_MAX;
  struct Entry {
    std::uint32_t name_at = 0;  // where its name begins in `names`
    std::uint32_t name_size = 0;
    // Where its name as the folder holds it begins in `disk_names`, for a name that is not valid
    // UTF-8; `k_same_name` for the others.
    std::uint32_t disk_name_at = k_same_name;
    bool dir = false;
    bool ignored = false;
    std::uint64_t size = 0;
  };
  std::string base;            // the folder relative to the root, parts joined by "/"; "" for the root
  std::string names;           // the names as shown (invalid UTF-8 replaced), each followed by a NUL
  std::string disk_names;      // the names that are not valid UTF-8 as they are, each followed by a NUL
  std::vector<Entry> entries;  // in the order shown

  std::string_view name(const Entry& entry) const { return {names.data() + entry.name_at, entry.name_size}; }
  // The entries as the interface receives them, written straight from the listing: a JSON array of
  // objects with the keys `name`, `rel`, `dir`, `size` and `ignored`, in that order.
  std::string json() const;
};

// The entries of the folder `rel` in `root`, folders first, then by lower-cased name; ".git" never
// shows. In a git work tree git's own ignore rules mark entries (one `git check-ignore` for the
// whole folder, however many entries); elsewhere folders named as `is_ignored_folder_name`. Marked
// entries are left out unless `show_ignored`. Fails with the sentences of `resolve_inside_folder`
// and "{folder} cannot be read ({error})".
std::expected<FolderListing, std::string> read_folder_listing(std::string_view root, std::string_view rel,
                                                              bool show_ignored);

// The same listing, one record per entry.
std::expected<std::vector<FolderEntry>, std::string> list_folder(std::string_view root, std::string_view rel,
                                                                 bool show_ignored);

// "{writers} is writing in this folder, so it is read-only to you for now. Stop it first, or edit
// it in your own copy once its work has landed." ("are" and "them" for several).
std::string read_only_sentence(const std::vector<std::string>& writers);

// Replaces the file `rel` in `root` by `text`, through a temporary sibling renamed over it, so a
// crash or a full disk leaves the old file whole; an existing file keeps its permission bits. A
// link is written through only when it resolves inside the root. Answers the bytes written. Fails
// with the sentences of `resolve_inside_folder`, "{rel} is a folder", "{rel} leads outside the
// folder" and "{rel} could not be saved ({error})"; a refused write leaves the file untouched.
// With `opened`, the mark of what the editor opened (`opened_mark`, or `k_opened_no_file`), the file
// found at the place to be written is read first, and when it is no longer that nothing is written:
// the sentences of `check_as_opened`.
std::expected<std::uint64_t, std::string> write_root_file(std::string_view root, std::string_view rel,
                                                          std::string_view text,
                                                          const std::optional<std::string>& opened = std::nullopt);

nlohmann::ordered_json file_root_json(const FileRoot& root);

}  // namespace morvik::ide
