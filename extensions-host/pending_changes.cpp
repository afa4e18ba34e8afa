#include "extensions-host/pending_changes.hpp"

#include "common/fs/write_atomic.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "extensions-host/extension_install.hpp"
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

std::expected<std::string, std::string> leave_change_waiting(
    ExtensionHost& host, const Pending& shown, std::string_view by, std::optional<Apply> apply,
    const std::function<std::expected<void, std::string>(const std::filesystem::path& pending)>& write_aside,
    const Clock& clock) {
  const auto folder = pending_folder_path(host.extensions_folder(), shown.id);
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  std::filesystem::remove_all(*folder, error);
  std::filesystem::create_directories(*folder, error);
  if (error) return std::unexpected(folder->string() + " could not be made (" + text::os_error_text(error) + ").");
  const auto not_kept = [&](const std::string& why) {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
    return std::unexpected(
        shown.name + " was not changed: it could not be applied now, and could not be kept for the next restart (" +
        why + ").");
  };
  if (write_aside) {
    if (auto written = write_aside(*folder); !written) return not_kept(written.error());
  }
  const std::uint64_t now = now_secs(clock);
  Waiting waiting{shown, now, std::string(text::trim_white_space(by)), std::move(apply)};
  waiting.shown.held_by.clear();
  if (auto written = fs::write_file_atomic(*folder / "pending.json", serialize_pending_change(waiting)); !written)
    return not_kept(written.error().sentence());
  const std::string words = pending_restart_text(waiting.shown);
  HostEvent event;
  event.at = now;
  event.kind = "extension-waits";
  event.summary = shown.name + " (" + shown.id + "): " + words;
  if (!text::trim_white_space(by).empty()) event.by = std::string(by);
  host.services().post_event(std::move(event));
  return words;
}

std::expected<std::string, std::string> remove_or_leave_waiting(ExtensionHost& host, std::string_view id,
                                                                std::string_view by, const Clock& clock) {
  const auto installed = load_installed_extension(host.extensions_folder(), id, host.profile(), host.desktop_checks());
  if (!installed) return std::unexpected(std::string(id) + " is not installed.");
  if (const auto reason = host.folder_probe(host.extensions_folder() / std::string(id))) {
    const Pending shown{std::string(id),
                        installed->manifest.name,
                        ChangeKind::remove,
                        installed->manifest.version,
                        std::nullopt,
                        *reason,
                        {}};
    return leave_change_waiting(host, shown, by, std::nullopt, {}, clock);
  }
  return remove_extension(host, id, by, clock);
}

std::vector<std::string> apply_waiting_changes_at_start(ExtensionHost& host, const Clock& clock) {
  std::vector<std::string> removed;
  const auto& folder = host.extensions_folder();
  for (const auto& installed : read_installed_extensions(folder, host.profile(), host.desktop_checks())) {
    const std::string& id = installed.manifest.id;
    const auto waiting = read_pending_change(folder, id);
    if (!waiting || waiting->shown.change != ChangeKind::remove) continue;
    const auto needed = change_files_folder(folder, waiting->shown);
    if (!needed || host.folder_probe(*needed)) continue;
    if (remove_extension(host, id, waiting->by, clock)) removed.push_back(id);
    clear_pending_extension(folder, id);
  }
  return removed;
}

}  // namespace morvik::extensions
