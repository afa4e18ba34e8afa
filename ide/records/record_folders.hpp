#pragma once
// Record folders: the git worktrees, named `morvik-record-…`, in which a decision is recorded on
// another line of work than the repository's own checkout; and the helpers every part of recording
// shares to read decision numbers and to tell a record's files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

struct RecordsReach;

// The folder-name prefix of every record folder the program makes.
inline constexpr std::string_view k_record_folder_prefix = "morvik-record-";
// Record folders are made inside a private parent of their own (mode 0700, made by mkdtemp in the
// system's temporary folder) whose name begins with this, so no other user can predict or take
// the place.
inline constexpr std::string_view k_record_parent_prefix = "morvik-records-";

// The decision numbers of a ledger's headings: a line of "#"s, white space, then "D-" and digits.
std::set<std::uint32_t> decision_numbers_in(std::string_view text);

// "D-007": at least three digits.
std::string decision_label(std::uint32_t number);

// Whether a repository-relative path is one of the files the brain keeps (the record files): under
// ".ai/" or ".cursor/rules/", a kit stamp ending "brain-kit.json", or one of the agent instruction
// files at the repository's top. Backslashes count as forward slashes.
bool is_managed_surface_path(std::string_view path);

// Removes one record folder through git ("worktree remove", which refuses a folder holding
// uncommitted work), refusing any folder not named as one the program makes, one git cannot place,
// and one whose tree cannot be walked for links. Blocks while git runs.
std::expected<void, std::string> remove_record_worktree(const std::filesystem::path& folder);

// Tidies the record folders of `repository`: removes the clean ones, makes git forget the gone
// ones and asks the person about those holding uncommitted work; settles the waiting questions about
// folders that are gone. Failures become diagnostics notes. Blocks while git runs.
void check_record_folders(const RecordsReach& reach, const std::filesystem::path& repository);

// check_record_folders for each of `repositories` that has a ".git" (a folder or a file), in order.
void record_into_repositories(const RecordsReach& reach, const std::vector<std::filesystem::path>& repositories);

}  // namespace morvik::ide
