#pragma once
// The person changes a project's permissions: the level, single areas' choices and the monthly
// limit. Each change is kept with the person's name and the time, written whole to the project's
// file, and summed up in one plain sentence for the event log.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/permissions/permissions.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

struct PermissionsChange {
  std::optional<PermissionLevel> level;       // none leaves the level
  std::map<PermissionArea, AreaChoice> asks;  // the areas to set
  bool limit_given = false;                   // false leaves the limit as it is
  std::optional<Limit> monthly_limit;         // when given: none removes it
};

// Reads the `change` argument (object, or an array of one to three values in the order level, asks,
// monthlyLimit). Refuses with the JSON reader's own message.
std::expected<PermissionsChange, std::string> read_permissions_change(std::string_view json_text);

struct ChangedPermissions {
  Permissions before;
  Permissions after;
  std::string summary;  // "Permissions for {project}: …."
};

// Checks in this order: a person's name, the project in the list, each area in area order, the
// currency; then writes the record with `by` and `at`. Changes made at once are taken one after
// the other, so none is lost between its read and its write.
std::expected<ChangedPermissions, std::string> change_permissions(
    const std::filesystem::path& data_folder, std::string_view person,
    const std::expected<std::vector<Project>, std::string>& projects, std::string_view project,
    const PermissionsChange& change, std::uint64_t now);

std::string change_summary(std::string_view project, const Permissions& before, const Permissions& after);

}  // namespace morvik::ide
