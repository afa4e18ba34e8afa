#pragma once
// What the extension host asks of the desktop program: the services object the desktop program
// hands the host when it builds it. The host never reaches into the desktop program's state itself;
// every program thread, the loaders and the library's tasks call these operations at the same
// time, so an implementation is safe from any thread and answers its "closing" forms once the
// desktop program is going away.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extensions-host/host_error.hpp"
#include "extensions-model/action.hpp"
#include "extensions-model/contributions.hpp"

namespace morvik::extensions {

// A record of the desktop program's event log.
struct HostEvent {
  std::uint64_t at = 0;  // whole seconds since 1970
  std::string kind;
  std::optional<std::string> project;
  std::optional<std::string> repository;
  std::optional<std::string> session;
  std::optional<std::string> label;
  std::optional<std::string> by;
  std::string summary;
  std::optional<nlohmann::ordered_json> payload;
  bool operator==(const HostEvent&) const = default;
};

// What the host hands over for one action an extension contributes.
struct ExtensionActionRecord {
  Door hand;
  Door talk;
  std::string id;  // the extension's id, a dot, the action's own id
  std::string extension;
  std::string plain;
  std::vector<std::string> palette;
  std::optional<nlohmann::ordered_json> tool;
  Gate gate = Gate::person_taps;
  Reach reach = Reach::every;
  Appears appears = Appears::always;
  bool operator==(const ExtensionActionRecord&) const = default;
};

// An agent session an action runs for.
struct SessionRef {
  std::string id;
  std::string label;
};

struct RepositorySummary {
  std::string name;
  std::string path;
  bool listed = true;                 // always set by this desktop program
  std::optional<std::string> branch;  // always absent in this desktop program
};

struct ProjectSummary {
  std::string name;
  std::vector<RepositorySummary> repositories;
};

// One program an extension asks to run, with the limits of the request.
struct ProcessRequest {
  std::string extension;
  std::string program;
  std::vector<std::string> args;
  std::filesystem::path folder;
  std::chrono::nanoseconds time_limit{};
  std::uint64_t size_limit = 0;
};

// What a program run for an extension left: its exit code (none when it ended without one) and its
// output, as text.
struct ProcessOutput {
  std::optional<std::int32_t> code;
  std::string out;
  std::string err;
  bool operator==(const ProcessOutput&) const = default;
};

struct AgentToolRequest {
  std::string extension;
  std::string name;
};

// One HTTP request made for an extension or for the extension library.
struct FetchRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::optional<std::vector<std::string>> hosts;  // the host rules a redirect must pass; none follows none
  std::chrono::nanoseconds time_limit{};
  std::uint64_t size_limit = 0;
};

struct FetchAnswer {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case; a value that is not
                                                             // printable ASCII is empty
  std::string body;
  bool operator==(const FetchAnswer&) const = default;
};

class HostServices {
 public:
  virtual ~HostServices() = default;

  // 0. The person's name; empty when none is recorded or the desktop program is closing.
  virtual std::string current_person_name() = 0;
  // 1. Appends the record to the event log; dropped when closing.
  virtual void post_event(HostEvent event) = 0;
  // 2. An extension's program failed or could not start, with the reason as one line.
  virtual void report_failure(const std::string& extension, const std::string& reason) = 0;
  // 3. Enters the action into the actions registry; the refusal ("The IDE is closing." too).
  virtual std::optional<std::string> register_action(ExtensionActionRecord record) = 0;
  // 4. Takes every entry with this action id out of the registry.
  virtual void remove_action(const std::string& action_id) = 0;
  // 5. Takes every entry of this extension out of the registry.
  virtual void remove_extension_actions(const std::string& extension) = 0;
  // 6. The extension an action comes from.
  virtual std::optional<std::string> action_owner(const std::string& action_id) = 0;
  // 7. The person's projects with their repositories; empty when they cannot be read.
  virtual std::vector<ProjectSummary> list_projects() = 0;
  // 8. One view of a project's brain ("decisions", "intent", "plan", "status", "questions"), or the
  // refusal.
  virtual std::expected<std::string, std::string> read_brain(const std::string& project, const std::string& view) = 0;
  // 9. The label of a live session that writes in a folder of its own at `folder`.
  virtual std::optional<std::string> session_writing_in(const std::filesystem::path& folder) = 0;
  // 10. Starts the agent profiles an extension contributes; the refusal.
  virtual std::string start_agent_profiles(std::vector<AgentProfile> profiles) = 0;
  // 11. An extension's contributions were taken away or replaced.
  virtual void extension_changed(const std::string& extension, bool flag) = 0;
  // 12. A program's question for the person: the answer, or the refusal.
  virtual std::expected<std::string, std::string> inbox_ask(const std::string& extension, const std::string& name,
                                                            const std::string& question,
                                                            const std::optional<std::string>& detail) = 0;
  // 13. Words an action of the extension named `extension` says to the orchestrator, sent as the
  // calling session's, or as the extension's when there is none: the answer, or the refusal.
  virtual std::expected<std::string, std::string> say_to_orchestrator(const std::string& extension,
                                                                      const std::optional<SessionRef>& session,
                                                                      const std::string& words,
                                                                      const nlohmann::ordered_json& arguments) = 0;
  // 14. One of the desktop program's own actions named by an extension's action: the refusal.
  virtual std::string run_ide_action(const std::string& action, const std::optional<SessionRef>& session) = 0;
  // 15. A program run for an extension: its output, or the failure.
  virtual std::expected<ProcessOutput, HostError> run_process(ProcessRequest request) = 0;
  // 16. An agent tool an extension starts: the refusal.
  virtual std::string start_agent_tool(AgentToolRequest request) = 0;
  // 17. A message for one of an extension's panels: the refusal.
  virtual std::string post_to_panel() = 0;
  // 18. One HTTP request, on a thread of its own; blocks until it has ended.
  virtual std::expected<FetchAnswer, HostError> fetch_url(FetchRequest request) = 0;
  // 19. The id of a live agent session that works in the checkout at `repository`, or on that
  // repository in a worktree of its own; none when no session does.
  virtual std::optional<std::string> folder_writer(const std::filesystem::path& repository) = 0;
  // 20. Takes the skills the extension `id` copied into `repository` (its records' text) out of
  // it, block entries and records included: the ids taken out and the ids kept because they
  // changed, or why nothing more was done. A host without repositories refuses.
  virtual std::expected<std::pair<std::vector<std::string>, std::vector<std::string>>, std::string> take_out_skills(
      const std::string& id, const std::string& repository) {
    (void)id;
    (void)repository;
    return std::unexpected(std::string("this host cannot take skills out of repositories"));
  }
};

}  // namespace morvik::extensions
