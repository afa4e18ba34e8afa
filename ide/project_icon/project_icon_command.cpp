/*
 * Answers the `project_icon` command by matching the requested path against the known project
 * folders and handing the folder found to find_project_icon. The path is matched before the icon
 * search touches the disk.
 */
#include "ide/project_icon/project_icon_command.hpp"

#include <nlohmann/json.hpp>

#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/files/project_files.hpp"
#include "ide/project_icon/project_icon.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

struct IconArgs {
  std::string project_path;
};
const json::Record<IconArgs>& json_codec(json::Tag<IconArgs>) {
  // Built once, on the first call, and shared afterwards; `projectPath` is a required key.
  static const auto codec = json::Record<IconArgs>("IconArgs").field("projectPath", &IconArgs::project_path);
  return codec;
}

std::expected<nlohmann::ordered_json, std::string> project_icon(const IconArgs& a, CommandContext& ctx) {
  // Stays empty when there is no store or its snapshot cannot be had.
  std::vector<std::string> allowed;
  if (auto store = ctx.state<ProjectsStore>()) {
    if (auto projects = store->projects_snapshot()) allowed = project_folders(*worktree_list_cache(ctx), *projects);
  }
  const auto folder = path_in_projects(a.project_path, allowed);
  if (!folder) return nullptr;
  const auto data_url = find_project_icon(*folder);
  if (!data_url) return nullptr;
  return nlohmann::ordered_json{{"dataUrl", *data_url}};
}

}  // namespace

void register_project_icon_commands(CommandRegistry& commands) {
  // Marked as blocking because the handler reads files before it returns.
  commands.add("project_icon", project_icon, {.work = Work::blocking});
}

}  // namespace morvik::ide
