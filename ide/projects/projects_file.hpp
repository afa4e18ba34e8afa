#pragma once
// The records of `projects.json`, the person's projects and the git repositories of each, and the
// file's reader and writer. The file is read strictly: a record error or a syntax error refuses the
// whole file with the reader's sentence and its line and column.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs/write_atomic.hpp"
#include "common/json/fwd.hpp"

namespace morvik::ide {

// The vendor of a stored agent account, in this order.
enum class AccountVendor { claude, codex, github };

// Which stored account works on a project or a repository, per vendor (at most one id each),
// iterated and written in vendor order.
using AccountChoice = std::map<AccountVendor, std::string>;

// Present while a project is archived.
struct Archived {
  std::uint64_t at = 0;  // seconds since the Unix epoch
  std::string by;        // the person's name at that moment (empty without a person record)

  bool operator==(const Archived&) const = default;
};

// Present when the person chose where the project's records live.
struct RecordsFolder {
  std::string folder;
  std::uint64_t at = 0;
  std::string by;

  bool operator==(const RecordsFolder&) const = default;
};

struct Repository {
  std::string path;               // the repository's folder
  std::string name;               // the name it is shown and referred to by
  std::vector<std::string> uses;  // names of other repositories of the project it uses
  AccountChoice accounts;

  bool operator==(const Repository&) const = default;
};

struct Project {
  std::string name;
  std::vector<Repository> repositories;
  AccountChoice accounts;
  std::optional<Archived> archived;
  std::optional<RecordsFolder> records;

  bool operator==(const Project&) const = default;
};

struct ProjectsFile {
  std::vector<Project> projects;
};

// Reads a whole file's bytes: one JSON value, object or array form of every record, unknown members
// passed over, a member given twice refused, a vendor key given twice keeping the later id. The
// error is the reader's sentence followed by " at line L column C".
std::expected<ProjectsFile, std::string> deserialize_projects_file(std::string_view bytes);

// The file's text for `projects`: the pretty layout, members in declared order, `accounts`, `uses`,
// `archived` and `records` only when they hold something, one line feed at the end.
std::string serialize_projects_file(const std::vector<Project>& projects);

// How the projects file is written: through a sibling whose name ends in ".json.saving".
inline constexpr morvik::fs::AtomicWriteOptions k_projects_write_options{.temp_suffix = "json.saving"};

// Writes the whole list as the file at `path`, in the layout of `serialize_projects_file`: missing
// folders are made, the text goes to a temporary sibling unique to this write (its name ends in
// ".json.saving"), is flushed to the disk and is then renamed over the file, so a crash leaves
// either the old file or the new one. Callers serialise their writes of one file. Errors:
// "could not create {folder} ({error})", "could not write {temporary} ({error})",
// "could not replace {path} ({error})"; the file is then as it was and no sibling is left.
std::expected<void, std::string> write_projects_file(const std::filesystem::path& path,
                                                     const std::vector<Project>& projects);

// The start-up load of `projects.json` in `data_folder`: the list (empty when there is no file), or
// the load error that stands for the whole run: "{path} could not be opened ({error})" when the
// file exists but cannot be read, "{path} could not be read ({reason}); it has been left untouched"
// when it does not parse. The file is never moved, repaired or rewritten here.
std::expected<std::vector<Project>, std::string> load_projects_file(const std::filesystem::path& data_folder);

const json::Words<AccountVendor>& json_codec(json::Tag<AccountVendor>);
const json::Record<Archived>& json_codec(json::Tag<Archived>);
const json::Record<RecordsFolder>& json_codec(json::Tag<RecordsFolder>);
const json::Record<Repository>& json_codec(json::Tag<Repository>);
const json::Record<Project>& json_codec(json::Tag<Project>);
const json::Record<ProjectsFile>& json_codec(json::Tag<ProjectsFile>);

}  // namespace morvik::ide
