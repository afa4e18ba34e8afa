#pragma once
// The projects' slots of the command table: the project and repository commands run over the main
// state's projects context. Without a main state every one answers "the project list is
// unavailable".

namespace morvik::ide {

class CommandTable;

// Fills projects_list, project_create, project_archive, project_remove, project_records,
// project_records_set, repository_add, repository_remove, repository_uses and projects_recent.
void register_projects_commands(CommandTable& table);

}  // namespace morvik::ide
