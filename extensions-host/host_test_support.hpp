#pragma once
// Test support for the extension host: services that record what the host asks of the desktop
// program, an extensions folder in a temporary folder with programs installed into it, and guest
// programs written as WebAssembly text in the canonical ABI's names, made into components at test
// time.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "extensions-host/extension_host.hpp"
#include "extensions-host/program_state.hpp"
#include "extensions-host/wasm/canonical_abi.hpp"
#include "extensions-model/permissions.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::extensions::testing {

// Services that record every call. `on_ask` decides `inbox_ask`'s answer (the desktop program's
// refusal by default) and may block or call back into the host.
class RecordingServices final : public HostServices {
 public:
  std::string current_person_name() override { return "Ada"; }
  void post_event(HostEvent event) override;
  void report_failure(const std::string& extension, const std::string& reason) override;
  std::optional<std::string> register_action(ExtensionActionRecord record) override;
  void remove_action(const std::string& action_id) override;
  void remove_extension_actions(const std::string& extension) override;
  std::optional<std::string> action_owner(const std::string& action_id) override;
  std::vector<ProjectSummary> list_projects() override;
  std::expected<std::string, std::string> read_brain(const std::string& project, const std::string& view) override {
    if (on_brain) return on_brain(project, view);
    return std::unexpected("no brain (" + view + ")");
  }
  std::optional<std::string> session_writing_in(const std::filesystem::path&) override { return std::nullopt; }
  std::string start_agent_profiles(std::vector<AgentProfile>) override { return "no profiles"; }
  void extension_changed(const std::string&, bool) override {}
  std::expected<std::string, std::string> inbox_ask(const std::string& extension, const std::string& name,
                                                    const std::string& question,
                                                    const std::optional<std::string>& detail) override;
  std::expected<std::string, std::string> say_to_orchestrator(const std::string&, const std::optional<SessionRef>&,
                                                              const std::string&,
                                                              const nlohmann::ordered_json&) override {
    return std::unexpected("no orchestrator");
  }
  std::string run_ide_action(const std::string&, const std::optional<SessionRef>&) override { return "no action"; }
  std::expected<ProcessOutput, HostError> run_process(ProcessRequest request) override;
  std::string start_agent_tool(AgentToolRequest) override { return "no tools"; }
  std::string post_to_panel() override { return "no panels"; }
  std::expected<FetchAnswer, HostError> fetch_url(FetchRequest request) override {
    if (on_fetch) return on_fetch(std::move(request));
    return std::unexpected(HostError{ErrorCause::failed, "no network"});
  }
  std::optional<std::string> folder_writer(const std::filesystem::path& repository) override;

  // What `list_projects` answers, and the session `folder_writer` names for a folder.
  void set_projects(std::vector<ProjectSummary> projects);
  void set_writer(const std::filesystem::path& folder, std::string session);

  std::function<std::expected<std::string, std::string>(const std::string& question)> on_ask;
  // Decides `read_brain`'s answer ("no brain ({view})" by default).
  std::function<std::expected<std::string, std::string>(const std::string& project, const std::string& view)> on_brain;
  // Decides `fetch_url`'s answer ("no network" by default).
  std::function<std::expected<FetchAnswer, HostError>(FetchRequest)> on_fetch;
  // Decides `run_process`'s answer ("no programs" refused by default).
  std::function<std::expected<ProcessOutput, HostError>(const ProcessRequest&)> on_process;

  struct Calls {
    std::vector<HostEvent> events;
    std::vector<std::pair<std::string, std::string>> failures;
    std::vector<ExtensionActionRecord> registered;  // in the registry now
    std::vector<std::string> removed_actions;
    std::vector<std::string> removed_extensions;
    std::vector<std::string> questions;
    std::vector<std::optional<std::string>> details;  // one for each question
    std::vector<ProcessRequest> processes;
  };
  Calls calls() const;
  // Waits until `holds` answers true for the calls so far, at most `limit`.
  bool wait_for(const std::function<bool(const Calls&)>& holds, std::chrono::milliseconds limit);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Calls calls_;
  std::vector<ProjectSummary> projects_;
  std::map<std::filesystem::path, std::string> writers_;
};

// An extensions folder with its host and recording services.
struct HostFixture {
  explicit HostFixture(HostLimits limits = {});

  // Installs `id` (display name `name`) with `component` as its program, granted `grants`, its
  // manifest carrying `actions_json` as its contributed actions. A `kept_publisher` makes it an
  // extension the library put in place (a kept.json that vouches for it).
  void install(const std::string& id, const std::string& name, const std::vector<std::uint8_t>& component,
               const std::string& grants_json = "{}", const std::string& actions_json = "[]",
               const std::string& kept_publisher = "");

  std::filesystem::path folder(const std::string& id) const { return dir.path() / "extensions" / id; }
  std::string log(const std::string& id) const;

  morvik::testing::TempDir dir;
  std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
  std::shared_ptr<ExtensionHost> host;
};

// A program's state as its host functions see it, bound to a fixture's host and to a running record
// of its own, with no guest: its functions are called with lifted values.
struct ProgramFixture {
  explicit ProgramFixture(HostFixture& fixture, Permissions grants = {});

  // Calls `function` of `interface` as the linker defines it for this program's grants. Fails with
  // the trap's text, or when the answer is not of the function's result type.
  std::expected<std::optional<wasm::component::Value>, std::string> call(const std::string& interface,
                                                                         const std::string& function,
                                                                         std::vector<wasm::component::Value> args);
  // The same call, its result<T, host-error> put into words: the ok payload's text (or "ok"), or
  // "{says} ({cause})".
  std::string answer(const std::string& interface, const std::string& function,
                     std::vector<wasm::component::Value> args);

  ProgramState state;
  std::shared_ptr<RunningExtension> record;
};

// A guest program: each part is the body of one export, in WebAssembly text, with $heap and the
// helpers of `guest_wat` in scope. Empty parts take their defaults: a start and a run-action that
// succeed, a stop and an on-event that do nothing, the bump allocator.
struct Guest {
  std::string start;       // (result i32): the address of a result<_, host-error>
  std::string stop;        // no result
  std::string run_action;  // (param $action $action_len $input $input_len $who $agent $agent_len) (result i32)
  std::string realloc;     // (param $old $old_size $align $size) (result i32)
  std::string imports;     // extra imports
  std::string extra;       // more module fields
  std::string memory = "(memory (export \"memory\") 2)";
};

// The module text of `guest`. Helpers in scope:
//   (call $ok_unit) → the address of result<_, host-error> ok
//   (call $err (i32 cause) (i32 says) (i32 says_len)) → the address of an error result
//   (call $ok_text (i32 text) (i32 len)) → the address of result<string, host-error> ok
// Data: the text "done" at 64, "no key" at 80.
std::string guest_wat(const Guest& guest);

// The components of `guests` (made at once).
std::vector<std::vector<std::uint8_t>> guest_components(const std::vector<Guest>& guests);

}  // namespace morvik::extensions::testing
