#pragma once
// The records of `projects.json`, the person's projects and the git repositories of each, and the
// file's reader and writer. The file is read strictly: a record error or a syntax error refuses the
// whole file with the reader's sentence and its line and column.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

// Present when the person chose where the project's records live.
struct RecordsFolder {
  std::string folder;
  std::uint64_t at = 0;
  std::string by;
};

struct Repository {
  std::string path;               // the repository's folder
  std::string name;               // the name it is shown and referred to by
  std::vector<std::string> uses;  // names of other repositories of the project it uses
  AccountChoice accounts;
};

struct Project {
  std::string name;
  std::vector<Repository> repositories;
  AccountChoice accounts;
  std::optional<Archived> archived;
  std::optional<RecordsFolder> records;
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

const json::Words<AccountVendor>& json_codec(json::Tag<AccountVendor>);
const json::Record<Archived>& json_codec(json::Tag<Archived>);
const json::Record<RecordsFolder>& json_codec(json::Tag<RecordsFolder>);
const json::Record<Repository>& json_codec(json::Tag<Repository>);
const json::Record<Project>& json_codec(json::Tag<Project>);
const json::Record<ProjectsFile>& json_codec(json::Tag<ProjectsFile>);

}  // namespace morvik::ide
