#pragma once
// The extension host: the desktop program's one object that knows the extensions folder, the host
// profile, the services extensions may ask of the desktop program, the limits programs run under,
// and the tables of running programs, of why programs last failed, and of runs that were stopped
// but had not finished. Also the running program's record and the requests its thread serves.
//
// Each table has a lock of its own; no two are ever held at once, and senders never wait on a
// program's queue.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "common/sync/channel.hpp"
#include "common/sync/poisonable.hpp"
#include "extensions-host/host_error.hpp"
#include "extensions-host/host_services.hpp"
#include "extensions-model/install/installed.hpp"
#include "extensions-model/install/pending.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/validation/dialect.hpp"
#include "extensions-model/validation/host_profile.hpp"

namespace morvik::extensions {

using namespace std::chrono_literals;

struct HostLimits {
  std::uint64_t memory_bytes = 67'108'864;  // all of a program's linear memory together
  std::uint64_t fuel_per_call = 4'000'000'000;
  std::uint64_t answer_bytes = 4'194'304;       // a run-action answer, and a body a host request brings back
  std::chrono::nanoseconds call_time = 10s;     // one call into the guest
  std::chrono::nanoseconds request_time = 30s;  // one host request made for a program
};

// The `event` record of the guest interface.
struct GuestEvent {
  std::uint64_t at = 0;  // seconds since 1970
  std::string kind;
  std::optional<std::string> project;
  std::optional<std::string> repository;
  std::optional<std::string> session;
  std::optional<std::string> label;
  std::optional<std::string> by;
  std::string summary;
  std::optional<std::string> facts;
};

// What a program's thread is asked to do. Each request that expects an answer carries the sending
// end of a reply channel its requester made.
struct StartRequest {
  sync::Sender<std::expected<void, HostError>> reply;
};
struct PanelMessageRequest {
  sync::Sender<std::expected<std::optional<std::string>, HostError>> reply;
  std::string panel;
  std::string message;
};
struct RunActionRequest {
  sync::Sender<std::expected<std::string, HostError>> reply;
  std::string action;
  std::string input;  // the arguments as compact JSON
  std::optional<std::string> session;
};
struct EventRequest {
  GuestEvent event;
};
struct StopRequest {};
using ProgramRequest = std::variant<StartRequest, PanelMessageRequest, RunActionRequest, EventRequest, StopRequest>;

// Nothing is sent on a run marker: its sending end lives as long as the program's thread, and its
// closing is the signal that the run is over.
using RunMarker = sync::Receiver<std::monostate>;

// A program in the running table. Shared between the table, the program's thread, requesters and
// (weakly) the program's store.
struct RunningExtension {
  RunningExtension(sync::Sender<ProgramRequest> requests, std::string id, std::string name,
                   std::shared_ptr<std::atomic<bool>> turned_off, RunMarker marker);

  sync::Sender<ProgramRequest> requests;
  std::string id;
  std::string name;
  std::shared_ptr<std::atomic<bool>> turned_off;
  std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
  sync::Poisonable<std::set<std::string>> subscriptions;
  sync::Poisonable<std::set<std::string>> action_names;  // the actions its program registered
  sync::Poisonable<std::optional<RunMarker>> run_marker;
  // The program's own thread, once it has started: a stop asked for from it never waits for itself.
  std::atomic<std::thread::id> thread{};
};

enum class SendOutcome { sent, full, closed };
// Queues `request` without ever waiting: full when 256 requests already wait, closed when the
// program's thread has ended.
SendOutcome send_request(RunningExtension& program, ProgramRequest request);
inline constexpr std::size_t k_request_queue = 256;

class ExtensionHost {
 public:
  // `desktop` is the desktop program's own dialect of the manifest checks, which an installed
  // extension's manifest falls back to when the model's check refuses it; by default one that knows
  // none of the desktop program's own actions.
  ExtensionHost(std::filesystem::path extensions_folder, HostProfile profile, std::shared_ptr<HostServices> services,
                HostLimits limits = {}, Dialect desktop = desktop_dialect({}, {}));
  // The desktop program keeps its own record of the extension library beside the host.
  virtual ~ExtensionHost() = default;

  const std::filesystem::path& extensions_folder() const { return folders_.path; }
  // The extensions lock and the folder it guards.
  ExtensionsFolder& folders() { return folders_; }
  const HostProfile& profile() const { return profile_; }
  const Dialect& desktop_checks() const { return desktop_; }
  HostServices& services() const { return *services_; }
  const std::shared_ptr<HostServices>& services_handle() const { return services_; }

  // The library's name and key, when this host has a library that can be trusted; the stored index
  // is read with them. Set before the host is shared.
  std::optional<LibraryTrust> library_trust;
  sync::Poisonable<HostLimits> limits;
  sync::Poisonable<std::map<std::string, std::shared_ptr<RunningExtension>>> running;
  sync::Poisonable<std::map<std::string, std::string>> last_failures;
  sync::Poisonable<std::map<std::string, RunMarker>> earlier_runs;
  // When the library was last checked, if that check failed (seconds since 1970); none once a check
  // passes. Kept for this run only: the store says when the library last failed its check.
  sync::Poisonable<std::optional<std::uint64_t>> library_check_failed_at;

  // Whether a folder may be replaced now: none, or why not (`folder_in_use` unless a test gives its
  // own). Set before the host is shared.
  std::function<std::optional<std::string>(const std::filesystem::path&)> folder_probe = folder_in_use;

  // The lock of one extension's operations, held by a change from the unloading of its program to
  // its loading again, so that no two changes of one extension ever interleave. One per id for the
  // host's life; any thread may ask.
  std::shared_ptr<std::mutex> operation_lock(std::string_view id);

 private:
  std::mutex operation_locks_mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> operation_locks_;
  ExtensionsFolder folders_;
  HostProfile profile_;
  Dialect desktop_;
  std::shared_ptr<HostServices> services_;
};

// The running program of `id`, or none (also when the table's lock is poisoned).
std::shared_ptr<RunningExtension> find_running_extension(ExtensionHost& host, const std::string& id);

// Whether a run of `id` that was stopped without ending in time is still finishing. Drops the
// entry once the run has ended.
bool last_run_still_finishing(ExtensionHost& host, const std::string& id);

// The host's limits, read under their lock (a poisoned lock is read all the same).
HostLimits copy_limits(ExtensionHost& host);

// Takes away what a stopped or failed program registered: its actions, through the services, and
// its subscriptions.
void remove_extension_registrations(HostServices& services, RunningExtension& program);

}  // namespace morvik::extensions
