/*
 * Loads, describes and saves the permission record of each project. A read tries the project's own
 * file first; a missing file, or one naming another project, leads on to the older level in
 * layout.json and then to the defaults, while a file that cannot be used gives the strictest
 * record at once. A table supplies titles and default choices, and effective_choice lays the
 * record's choices over it except where an area is fixed. Writes take one process-wide lock, and
 * the JSON codecs at the end set the words and keys the files hold.
 */
#include "ide/permissions/permissions.hpp"

#include <array>
#include <cstdio>
#include <mutex>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/concat.hpp"
#include "ide/projects/permissions_path.hpp"

namespace morvik::ide {
namespace {

// An area's title, the choice used when a record has none, and whether that choice is final
// whatever a record says.
struct AreaInfo {
  std::string_view title;
  AreaChoice fallback;
  bool fixed;
};

// Indexed by the enumerator's number, so the rows must stand in the order PermissionArea declares
// them. A new area needs its row at the same position, or titles and defaults shift onto the wrong
// areas.
constexpr std::array<AreaInfo, 13> k_areas{{
    {"Adding or removing repositories and projects", AreaChoice::asks, false},
    {"Landing finished work, and going back to a checkpoint", AreaChoice::asks, true},
    {"Starting, stopping and clearing away helpers", AreaChoice::runs, false},
    {"Agents messaging each other", AreaChoice::runs, false},
    {"Writing the plan", AreaChoice::runs, false},
    {"Running and clicking in the app's preview", AreaChoice::runs, false},
    {"Moving work to another of your accounts", AreaChoice::asks, false},
    {"Extensions' actions", AreaChoice::runs, false},
    {"Reaching beyond this computer", AreaChoice::asks, false},
    {"Spending real money", AreaChoice::asks, false},
    {"Recording or changing a decision", AreaChoice::asks, true},
    {"Reading, and asking you", AreaChoice::runs, true},
    {"Your permissions", AreaChoice::never, true},
}};

const AreaInfo& info(PermissionArea area) { return k_areas[static_cast<std::size_t>(area)]; }

// Permission files are read, changed and written by whole records; one writer at a time.
std::recursive_mutex g_write_lock;

// The older setting kept in the room layout under projects/{name}/rooms/frame/autonomy, with the
// levels 0 to 2 by ordinal.
std::optional<Permissions> taken_over(const std::filesystem::path& data_folder, std::string_view project) {
  // Every failure from here on gives none without a message, so a damaged layout.json ends in the
  // default record, unlike a damaged permissions file, which is reported.
  auto bytes = fs::read_state_file(data_folder / "layout.json", fs::k_state_file_limit);
  if (!bytes) return std::nullopt;
  auto document = json::parse(*bytes);
  if (!document) return std::nullopt;
  // Points into document, which must therefore stay alive until the last field has been read.
  const json::Value* at = &document->root();
  for (std::string_view key : {std::string_view("projects"), project, std::string_view("rooms"),
                               std::string_view("frame"), std::string_view("autonomy")}) {
    if (!at->is_object()) return std::nullopt;
    at = at->find(key);
    if (at == nullptr) return std::nullopt;
  }
  if (!at->is_object()) return std::nullopt;
  const json::Value* level = at->find("level");
  // The range check comes before the cast: 0, 1 and 2 are accepted, while 3 or a level written as
  // text gives none.
  if (level == nullptr || level->kind != json::Kind::unsigned_integer || level->unsigned_value > 2) return std::nullopt;
  Permissions record = default_permissions(project);
  record.level = static_cast<PermissionLevel>(level->unsigned_value);
  // Who and when are optional: a value of the wrong kind is left unset and the level still counts.
  if (const json::Value* by = at->find("by"); by != nullptr && by->is_string()) record.by = std::string(by->string());
  if (const json::Value* when = at->find("at"); when != nullptr && when->kind == json::Kind::unsigned_integer)
    record.at = when->unsigned_value;
  return record;
}

}  // namespace

std::string_view level_title(PermissionLevel level) {
  switch (level) {
    case PermissionLevel::every_step:
      return "Ask me every step";
    case PermissionLevel::when_it_matters:
      return "Ask when it matters";
    case PermissionLevel::within_budget:
      return "Run within my budget";
    case PermissionLevel::dont_ask:
      return "Don't ask";
  }
  return "Ask me every step";
}

std::string_view area_title(PermissionArea area) { return info(area).title; }

std::string_view always_yours_text(PermissionArea area) {
  if (area == PermissionArea::landing) return "Always yours: only you land work or go back to a checkpoint.";
  if (area == PermissionArea::decisions) return "Always yours: a decision is recorded only by your own capture act.";
  return {};
}

bool area_fixed(PermissionArea area) { return info(area).fixed; }

AreaChoice effective_choice(const Permissions& record, PermissionArea area) {
  const AreaInfo& area_info = info(area);
  // For example, never stored for landing is passed over and gives asks, while never stored for
  // plan is returned as it is.
  if (!area_info.fixed) {
    if (auto it = record.asks.find(area); it != record.asks.end()) return it->second;
  }
  return area_info.fallback;
}

std::string amount_text(const Limit& limit) {
  // Two digits and the closing null fit, as the remainder is at most 99. Padding matters: 2505
  // cents must print as 25.05, not 25.5.
  char cents[4];
  std::snprintf(cents, sizeof cents, "%02u", static_cast<unsigned>(limit.cents % 100));
  return text::concat(limit.currency, " ", std::to_string(limit.cents / 100), ".", cents, " a month");
}

Permissions default_permissions(std::string_view project) {
  Permissions record;
  record.project = std::string(project);
  return record;
}

Permissions strictest_permissions(std::string_view project) {
  Permissions record = default_permissions(project);
  // Only the level changes. At every_step an act that changes something asks or is refused, and
  // plain reading still goes on.
  record.level = PermissionLevel::every_step;
  return record;
}

namespace {

// The project's record as its file holds it (none when the file is missing), or why the file cannot
// be used.
std::expected<std::optional<Permissions>, std::string> read_permissions_file(const std::filesystem::path& file) {
  // Three results come out: a record, an empty optional for a missing file, and an error for a
  // file that could not be read or parsed. Callers depend on missing not being an error.
  auto bytes = fs::read_state_file(file, fs::k_state_file_limit);
  if (!bytes) {
    if (bytes.error().kind == fs::ReadError::Kind::missing) return std::nullopt;
    return std::unexpected(std::move(bytes.error().reason));
  }
  auto record = deserialize_permissions(*bytes);
  if (!record) return std::unexpected(std::move(record.error()));
  return std::move(*record);
}

}  // namespace

PermissionsRead read_permissions_checked(const std::filesystem::path& data_folder, std::string_view project) {
  const std::filesystem::path file = project_permissions_path(data_folder, project);
  std::optional<std::string> why;
  // True also for a missing file, as that is a value holding an empty optional, so the next line
  // tests the inner layer too. A record naming another project is dropped without setting why, and
  // the search goes on below.
  if (auto read = read_permissions_file(file)) {
    if (*read && (*read)->project == project) return {std::move(**read), std::nullopt};
  } else {
    why = std::move(read.error());
  }
  // Must come before taken_over: otherwise a damaged file could give way to an older setting or a
  // default that is less strict.
  if (why) {
    return {strictest_permissions(project),
            text::concat("The permissions file ", file.string(), " could not be used (", *why,
                         "), so agents ask you before every step until you set the permissions again.")};
  }
  if (auto old = taken_over(data_folder, project)) return {std::move(*old), std::nullopt};
  return {default_permissions(project), std::nullopt};
}

// Drops the problem sentence, so a caller that has to tell the person needs
// read_permissions_checked.
Permissions read_permissions(const std::filesystem::path& data_folder, std::string_view project) {
  return read_permissions_checked(data_folder, project).record;
}

std::string serialize_permissions(const Permissions& record) {
  std::string text = json::write_text(record, json::Layout::pretty);
  text.push_back('\n');
  return text;
}

std::expected<Permissions, std::string> deserialize_permissions(std::string_view bytes) {
  return json::read_text<Permissions>(bytes);
}

std::expected<void, std::string> write_permissions(const std::filesystem::path& data_folder,
                                                   const Permissions& record) {
  // Covers setting the old file aside and writing the new one as one step. The mutex is recursive,
  // so a thread already holding lock_permission_files can call in without deadlock.
  const std::lock_guard lock(g_write_lock);
  const std::filesystem::path file = project_permissions_path(data_folder, record.project);
  // A file that cannot be used is kept beside the new one, never written over.
  if (auto aside = fs::set_aside_unread(file, read_permissions_file(file), "permissions"); !aside)
    return std::unexpected(std::move(aside.error()));
  auto written =
      fs::write_file_atomic(file, serialize_permissions(record), {.temp_suffix = "tmp", .keep_extension = true});
  if (written) return {};
  const fs::AtomicWriteError& error = written.error();
  const std::string reason = error.error.message();
  if (error.step == fs::AtomicWriteError::Step::make_folder)
    return std::unexpected(text::concat("could not create ", error.path.string(), " (", reason, ")"));
  return std::unexpected(text::concat("could not write ", error.path.string(), " (", reason, ")"));
}

// The lock lasts as long as the returned object, so the caller must keep it in a variable; dropped
// at once, it guards nothing. It does not hold off other processes.
std::unique_lock<std::recursive_mutex> lock_permission_files() { return std::unique_lock(g_write_lock); }

const json::Words<AreaChoice>& json_codec(json::Tag<AreaChoice>) {
  // These words stand in saved files, so renaming one stops older files that use it from being
  // read.
  static const json::Words<AreaChoice> codec(
      "AreaChoice", {{"runs", AreaChoice::runs}, {"asks", AreaChoice::asks}, {"never", AreaChoice::never}});
  return codec;
}

const json::Words<PermissionArea>& json_codec(json::Tag<PermissionArea>) {
  using A = PermissionArea;
  // Words are paired with enumerators by name, so this order is free, unlike that of k_areas.
  static const json::Words<PermissionArea> codec("PermissionArea", {{"repositories", A::repositories},
                                                                    {"landing", A::landing},
                                                                    {"helpers", A::helpers},
                                                                    {"messages", A::messages},
                                                                    {"plan", A::plan},
                                                                    {"preview", A::preview},
                                                                    {"accounts", A::accounts},
                                                                    {"extensions", A::extensions},
                                                                    {"network", A::network},
                                                                    {"spending", A::spending},
                                                                    {"decisions", A::decisions},
                                                                    {"reading", A::reading},
                                                                    {"permissions", A::permissions}});
  return codec;
}

const json::Record<Limit>& json_codec(json::Tag<Limit>) {
  static const auto codec =
      json::Record<Limit>("Limit").field("cents", &Limit::cents).field("currency", &Limit::currency).array_form();
  return codec;
}

const json::Record<Permissions>& json_codec(json::Tag<Permissions>) {
  // project and level are not marked defaulted, so a file must carry both; the other keys may be
  // absent.
  static const auto codec = json::Record<Permissions>("Permissions")
                                .field("project", &Permissions::project)
                                .field("level", &Permissions::level)
                                .field("asks", &Permissions::asks, json::defaulted)
                                .field("monthlyLimit", &Permissions::monthly_limit, json::defaulted)
                                .field("by", &Permissions::by, json::defaulted)
                                .field("at", &Permissions::at, json::defaulted)
                                .array_form();
  return codec;
}

}  // namespace morvik::ide
