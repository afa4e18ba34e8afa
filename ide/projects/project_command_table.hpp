#pragma once
// The projects' slots of the command table: the project and repository commands run over the
// projects context (a managed state). Without one, every command that needs it answers "the project
// list is unavailable".

namespace morvik::ide {

class CommandRegistry;

// Fills projects_list, project_create, project_archive, project_remove, project_records,
// project_records_set, repository_add, repository_remove, repository_uses, projects_recent,
// project_folder_suggest, project_start and history_start.
void register_projects_commands(CommandRegistry& commands);

}  // namespace morvik::ide
