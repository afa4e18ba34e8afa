#pragma once
// Where a typed or pasted path leads: into a repository of one of the person's projects (with the
// root and relative path the file commands take), to a file outside every project, or nowhere, with
// the sentence that says why. A relative path is looked for in every repository and then on the
// person's Desktop. Only existing files that are not links are ever answered. Pure functions of
// their arguments and the file system, safe from any thread.

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

struct RepositoryRow {
  std::string project;
  std::string repository;
  std::string folder;
};

struct TypedPathAnswer {
  enum class Kind { project, outside, none };
  Kind kind = Kind::none;
  std::string root;  // project: the repository's folder as the project stores it
  std::string rel;   // project: the path below it, parts joined by "/"
  std::string project;
  std::string repository;
  std::string path;  // outside: the canonical path
  std::string why;   // none: the sentence
};

// The repository holding `path` (the first row whose canonical folder holds it), else "outside".
TypedPathAnswer locate_in_repositories(const std::filesystem::path& path, const std::vector<RepositoryRow>& rows);

// `typed` resolved: a full path checked as a file to open; a relative one joined to each
// repository folder and then each Desktop folder until one names a file to open.
TypedPathAnswer resolve_typed_path(std::string_view typed, const std::vector<RepositoryRow>& rows,
                                   const std::vector<std::filesystem::path>& desktops);

// `{"kind": "project", "root", "rel", "project", "repository"}`, `{"kind": "outside", "path"}` or
// `{"kind": "none", "why"}`.
nlohmann::ordered_json typed_path_json(const TypedPathAnswer& answer);

}  // namespace morvik::ide
