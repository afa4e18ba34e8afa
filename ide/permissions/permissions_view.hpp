#pragma once
// A project's permissions on one screen: the record, what each level means, a row per area with
// what the person counts as an ask, this month's spend, and everything agents of the project can
// reach with what they do in each area. The record carries the whole wording; the interface
// composes no sentences of its own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "extensions-model/install/installed.hpp"
#include "ide/accounts/account.hpp"
#include "ide/permissions/permission_verdict.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

struct PermissionsContext;

struct LevelRow {
  PermissionLevel level;
  std::string plain;
  std::string means;
  std::string money;
  bool recommended = false;
};

struct AreaRow {
  PermissionArea kind;
  std::string plain;
  AreaChoice ask;
  std::optional<std::string> fixed;
};

struct ReachRow {
  std::string area;
  std::string plain;
  std::string exact;
};

// This month's spend as the view shows it: {"state":"unknown","why":…} or {"state":"known","cents":…,
// "currency":…,"source":…}.
struct SpentView {
  std::string state;
  std::optional<std::string> why;
  std::optional<std::uint64_t> cents;
  std::optional<std::string> currency;
  std::optional<std::string> source;
};
SpentView spent_view(const Spent& spent);

// One waiver asked for a repository of the project, in the person's words.
struct WaiverRow {
  std::string id;
  std::string who;         // the asking session's label
  std::string repository;  // its path
  std::string reason;
  std::uint64_t asked_at = 0;
  std::string plain;  // "{who} asked to act directly in {where} for {n} minutes — {acts} — because: {reason}."
};

struct PermissionsView {
  Permissions permissions;
  bool set = false;
  std::vector<LevelRow> levels;
  std::vector<AreaRow> asks;
  SpentView spent;
  std::vector<ReachRow> reach;
  std::string file;
  // Only when the project's file is there but cannot be used: which file, and that agents ask
  // before every step until the permissions are set again.
  std::optional<std::string> problem;
  // Only when there are any: the policy files that could not be used, and the waivers asked for the
  // project's repositories, oldest first.
  std::vector<std::string> policy_problems;
  std::vector<WaiverRow> waivers;
};

// What agents do in one area under the record: "agents do it without asking", "asks you",
// "agents never do it" or "some of it asks you", from the verdicts of the catalogue's actions that
// agents can call in that area (the bare area when there are none).
std::string_view area_phrase(const Permissions& record, PermissionArea area);

// The view from its parts: `projects` as the project list gave it (its error is the answer), the
// stored accounts in their order, the installed extensions in theirs. Git runs once per repository
// of the project.
std::expected<PermissionsView, std::string> build_permissions_view(
    const std::filesystem::path& data_folder, std::string_view project,
    const std::expected<std::vector<Project>, std::string>& projects, const std::vector<Account>& accounts,
    std::span<const extensions::InstalledExtension> installed = {});

// The same from the permissions' context.
std::expected<PermissionsView, std::string> permissions_view_record(const PermissionsContext& context,
                                                                    std::string_view project);

const json::Record<SpentView>& json_codec(json::Tag<SpentView>);
const json::Record<LevelRow>& json_codec(json::Tag<LevelRow>);
const json::Record<AreaRow>& json_codec(json::Tag<AreaRow>);
const json::Record<ReachRow>& json_codec(json::Tag<ReachRow>);
const json::Record<WaiverRow>& json_codec(json::Tag<WaiverRow>);
const json::Record<PermissionsView>& json_codec(json::Tag<PermissionsView>);

}  // namespace morvik::ide
