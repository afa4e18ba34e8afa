/*
 * Builds the host and the record of a running program, and gives the short operations on the
 * host's tables. Each helper takes one table's lock, reads or edits the entry and lets go on
 * return.
 */
#include "extensions-host/extension_host.hpp"

namespace morvik::extensions {

RunningExtension::RunningExtension(sync::Sender<ProgramRequest> requests, std::string id, std::string name,
                                   std::shared_ptr<std::atomic<bool>> turned_off, RunMarker marker)
    : requests(std::move(requests)),
      id(std::move(id)),
      name(std::move(name)),
      turned_off(std::move(turned_off)),
      run_marker(std::move(marker)) {}

// A full queue is told apart from a closed one because full may pass, while closed means the
// receiving end is gone.
SendOutcome send_request(RunningExtension& program, ProgramRequest request) {
  auto sent = program.requests.try_send(std::move(request));
  if (sent) return SendOutcome::sent;
  return sent.error().reason == sync::SendFailure::full ? SendOutcome::full : SendOutcome::closed;
}

ExtensionHost::ExtensionHost(std::filesystem::path extensions_folder, HostProfile profile,
                             std::shared_ptr<HostServices> services, HostLimits host_limits, Dialect desktop)
    : limits(host_limits),
      folders_(std::move(extensions_folder)),
      profile_(std::move(profile)),
      desktop_(std::move(desktop)),
      services_(std::move(services)) {}

// The guard covers only the look-up. The mutex comes back unlocked for the caller to lock, and as
// entries are never erased, everyone asking for an id gets the same one.
std::shared_ptr<std::mutex> ExtensionHost::operation_lock(std::string_view id) {
  std::lock_guard guard(operation_locks_mutex_);
  auto it = operation_locks_.find(id);
  if (it == operation_locks_.end())
    it = operation_locks_.emplace(std::string(id), std::make_shared<std::mutex>()).first;
  return it->second;
}

std::shared_ptr<RunningExtension> find_running_extension(ExtensionHost& host, const std::string& id) {
  auto table = host.running.lock();
  if (!table) return nullptr;
  const auto it = (*table)->find(id);
  return it == (*table)->end() ? nullptr : it->second;
}

bool last_run_still_finishing(ExtensionHost& host, const std::string& id) {
  auto table = host.earlier_runs.lock();
  if (!table) return false;
  const auto it = (*table)->find(id);
  if (it == (*table)->end()) return false;
  auto signal = it->second.try_recv();
  // Empty means the sending end is still open, so the run goes on. Any other result ends the wait
  // and the entry is dropped.
  if (!signal && signal.error() == sync::RecvFailure::empty) return true;
  (*table)->erase(it);
  return false;
}

HostLimits copy_limits(ExtensionHost& host) { return *host.limits.lock_anyway(); }

void remove_extension_registrations(HostServices& services, RunningExtension& program) {
  services.remove_extension_actions(program.id);
  // Poisoned subscriptions are left as they are; the actions are gone by then either way.
  if (auto subscriptions = program.subscriptions.lock()) (*subscriptions)->clear();
}

}  // namespace morvik::extensions
