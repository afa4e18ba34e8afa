#pragma once
// What the permissions' commands reach: the data folder the permissions files live in, the project
// list, the accounts, the extensions folder, the event log and the interface. The composition root
// fills one at start-up and registers it; tests fill their own.

#include <filesystem>
#include <memory>

namespace morvik::ide {

class AccountsStore;
class Emitter;
class EventLog;
class ProjectsStore;
struct ExtensionsStore;

struct PermissionsContext {
  std::filesystem::path data_folder;
  std::shared_ptr<ProjectsStore> projects;      // null: the project list is unavailable
  std::shared_ptr<AccountsStore> accounts;      // null: no account is shown
  std::shared_ptr<ExtensionsStore> extensions;  // null: no extension is shown
  std::shared_ptr<EventLog> events;             // null: nothing is recorded
  std::shared_ptr<Emitter> emitter;             // null: the interface is not told
};

}  // namespace morvik::ide
