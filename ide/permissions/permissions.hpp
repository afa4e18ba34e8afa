#pragma once
// A project's permissions: how much its agents may do without asking the person (the level), which
// areas of work the person counts as an ask, refuses or lets run, and a monthly spending limit,
// with who set them and when. Kept in one file per project under {data folder}/permissions.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/fwd.hpp"
#include "ide/projects/permission_level.hpp"
#include "ide/risk/command_risk.hpp"

namespace morvik::ide {

enum class AreaChoice { runs, asks, never };

struct Limit {
  std::uint64_t cents = 0;
  std::string currency;  // three upper-case ASCII letters
  bool operator==(const Limit&) const = default;
};

struct Permissions {
  std::string project;
  PermissionLevel level = PermissionLevel::when_it_matters;
  std::map<PermissionArea, AreaChoice> asks;  // the person's own choices; others take their default
  std::optional<Limit> monthly_limit;
  std::optional<std::string> by;
  std::optional<std::uint64_t> at;
  bool operator==(const Permissions&) const = default;
};

// The title of a level ("Ask me every step", …) and of an area ("Writing the plan", …).
std::string_view level_title(PermissionLevel level);
std::string_view area_title(PermissionArea area);
// Why a fixed ask area stays the person's own (landing, decisions), else empty.
std::string_view always_yours_text(PermissionArea area);
// True for landing, decisions, reading and permissions, whose choice no record changes.
bool area_fixed(PermissionArea area);
// The choice in force: the fixed value, else the record's own, else the area's default.
AreaChoice effective_choice(const Permissions& record, PermissionArea area);
// "USD 25.00 a month".
std::string amount_text(const Limit& limit);

// The default record: level whenItMatters, nothing else set.
Permissions default_permissions(std::string_view project);
// What a file that exists but cannot be used gives: every change waits for the person.
Permissions strictest_permissions(std::string_view project);

struct PermissionsRead {
  Permissions record;
  // Set when the project's file is there but cannot be used: which file and why, in a sentence
  // for the person. The record is then the strictest one, never the defaults.
  std::optional<std::string> problem;
};

// The stored record when the project's file reads and names this project; else, when the file is
// absent or belongs to another project, the older setting taken over from layout.json or the
// default record. A file that is there but unreadable, not JSON or not a permissions record gives
// the strictest record and says so: a broken file never lets agents do more. Never fails.
PermissionsRead read_permissions_checked(const std::filesystem::path& data_folder, std::string_view project);
Permissions read_permissions(const std::filesystem::path& data_folder, std::string_view project);

// The file's text: pretty JSON, two spaces, keys in the record's order, one line feed after it.
std::string serialize_permissions(const Permissions& record);
std::expected<Permissions, std::string> deserialize_permissions(std::string_view bytes);

// Writes the record as the project's file through a temporary sibling renamed over it. Writes of
// one file within this process are taken one at a time. Fails with "could not create {folder}
// ({error})" or "could not write {file} ({error})"; the old file is then untouched. A file that
// cannot be used is set aside first (said on standard error), and while it cannot be moved the
// write is refused with the sentence that says so.
std::expected<void, std::string> write_permissions(const std::filesystem::path& data_folder, const Permissions& record);

// Held across a read, change and write of permission files so that changes made at once are taken
// one after the other; `write_permissions` takes it too.
std::unique_lock<std::recursive_mutex> lock_permission_files();

const json::Words<AreaChoice>& json_codec(json::Tag<AreaChoice>);
const json::Words<PermissionArea>& json_codec(json::Tag<PermissionArea>);
const json::Record<Limit>& json_codec(json::Tag<Limit>);
const json::Record<Permissions>& json_codec(json::Tag<Permissions>);

}  // namespace morvik::ide
