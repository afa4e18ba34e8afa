#include "extensions-host/pending_changes.hpp"

#include "extensions-model/install/read_installed.hpp"
#include "platform/process_table.hpp"

namespace morvik::extensions {

std::vector<Pending> pending_extension_changes(ExtensionHost& host) {
  std::vector<Pending> changes;
  const auto& folder = host.extensions_folder();
  for (const auto& installed : read_installed_extensions(folder, host.profile(), host.desktop_checks())) {
    auto waiting = read_pending_change(folder, installed.manifest.id);
    if (!waiting) continue;
    Pending change = std::move(waiting->shown);
    change.held_by.clear();
    if (const auto needed = change_files_folder(folder, change))
      for (auto& holder : platform::file_holders(*needed))
        change.held_by.push_back({std::move(holder.name), holder.pid, holder.ide});
    changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace morvik::extensions
