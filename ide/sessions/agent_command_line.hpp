#pragma once
// The argument list and environment a launch starts an agent program with. The rules that live
// elsewhere (continuing or handing over a conversation, preparing a Claude Code session, the
// temporary folder, the account's variables, the names scrubbed from agents) come in as inputs, and
// are applied here in one fixed order.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/agents/agent_kind.hpp"
#include "ide/sessions/agent_command.hpp"
#include "ide/sessions/models.hpp"
#include "ide/sessions/session_models.hpp"

namespace morvik::ide {

// What of the session record the command line reads.
struct LaunchSubject {
  std::string id;
  SessionRole role = SessionRole::agent;
  AgentKind agent = AgentKind::claude;
  std::string label;
  std::filesystem::path cwd;
};

// Session id → the AI app's conversation id, as the sessions' context keeps it.
using RememberedConversations = sync::Poisonable<std::unordered_map<std::string, std::string>>;

// A copy of the conversation remembered for the session, or none (also when the map is poisoned).
std::optional<std::string> remembered_conversation(RememberedConversations& map, std::string_view session_id);

// The two files a Claude Code session's preparation wrote.
struct PreparedSessionFiles {
  std::filesystem::path settings;
  std::filesystem::path mcp_config;
};

// The parts of the launch that the command line calls on. Values start-up sets once may still be
// missing early in a run; an empty function skips its step.
struct CommandLineInputs {
  std::optional<std::filesystem::path> data_folder;  // where `models.json` is read from
  bool endpoint_set = false;                         // the tool server's endpoint record is known
  bool main_state_reachable = false;                 // the sessions' context can still be held
  // The conversation rule of a Claude Code launch: given the extra arguments, the ones to use (a
  // hand-over text alone in place of "--continue", for one). Keeps its own reason words.
  std::function<std::vector<std::string>(std::vector<std::string>)> continue_or_hand_over;
  // Prepares a Claude Code session that has an endpoint: a sentence that stops the launch, nothing,
  // or the two files to name on its command line.
  std::function<std::expected<std::optional<PreparedSessionFiles>, std::string>()> prepare_session;
  // A new Claude Code conversation id; `new_conversation_id` when empty.
  std::function<std::string()> make_conversation_id;
};

// Where the command line keeps what it decided, also when the launch stops later.
struct CommandLineTables {
  ModelTable& running_models;
  RememberedConversations& remembered_conversations;
};

struct AgentArguments {
  std::vector<std::string> args;            // everything after the program
  bool resumes = false;                     // the launch continues an earlier conversation
  std::optional<std::string> conversation;  // the conversation id remembered for the session
};

// The final argument list: the command's own arguments, the model arguments (the choice recorded
// in `running_models`), the conversation (a new "--session-id" for a fresh Claude Code
// conversation, remembered in `remembered_conversations`), then the extra arguments with each
// agent's additions ("--settings" and "--mcp-config" for a prepared Claude Code session, the
// update check switched off for Codex while the endpoint is known). A Codex orchestrator's folder
// gets its marker file (a failed write is passed over). A program started through the command
// prompt gets its extra arguments blanked and its command line measured. Fails only with the
// sentence of the session preparation or the one of a command line too long; what was recorded
// before stays recorded.
std::expected<AgentArguments, std::string> compose_agent_arguments(
    const LaunchSubject& subject, const AgentCommand& command, std::vector<std::string> extra,
    const std::optional<ModelEffort>& caller_choice, const CommandLineInputs& inputs, CommandLineTables tables);

// True when the arguments, as finally passed, continue an earlier conversation: for Claude Code
// any of "-c", "-r", "--resume", "--continue"; for Codex a first argument "resume"; never for
// services, terminals and the other apps.
bool launch_resumes(AgentKind agent, SessionRole role, std::span<const std::string> extra);

// The environment changes of an agent program: the names to remove, then the pairs to set, over
// the desktop program's own environment. Names are unique in each list and no set name is removed.
struct EnvironmentChanges {
  std::vector<std::string> remove;
  std::vector<std::pair<std::string, std::string>> set;

  friend bool operator==(const EnvironmentChanges&, const EnvironmentChanges&) = default;
};

struct EnvironmentInputs {
  std::string session_id;
  std::vector<std::pair<std::string, std::string>> caller_pairs;
  std::optional<std::filesystem::path> tmp_folder;               // a Codex session's own temporary folder
  std::vector<std::string> scrubbed_names;                       // what marks a process as inside an agent session
  std::vector<std::string> account_unset;                        // the account's credential variables
  std::vector<std::pair<std::string, std::string>> account_set;  // the account's home and git variables
};

// The changes in their fixed order, a later setting of a name replacing an earlier one: COLORTERM
// "truecolor"; the scrubbed names and the account's removals; then MORVIK_SESSION, the caller's
// pairs, the temporary folder (TEMP, TMP and TMPDIR) and the account's pairs. Names compare exactly,
// as the system does.
EnvironmentChanges compose_agent_environment(const EnvironmentInputs& inputs);

// `base` with `changes` applied (removals, then settings in order): the environment the child sees.
std::vector<std::pair<std::string, std::string>> apply_environment_changes(
    std::vector<std::pair<std::string, std::string>> base, const EnvironmentChanges& changes);

// Rules for a program started through a command prompt (cmd), kept for launchers that wrap one.
//
// A command-prompt program: its file name without the extension is "cmd" in any ASCII case
// ("CMD.EXE", "cmd.com", "cmd"; not "cmdline.exe" or ".cmd").
bool is_command_prompt_program(const std::filesystem::path& program);
// Each of " & | < > ^ % ! and the two line ends becomes one space in every argument that is not
// empty and does not begin with "-", so no argument changes its length.
void blank_for_command_prompt(std::vector<std::string>& args);
// The length of the command line: over the program and every argument, its bytes plus 3.
std::size_t command_line_length(const std::filesystem::path& program, std::span<const std::string> args);
// Refuses a command line longer than 8000 with the sentence that names the session's label and
// the length.
std::expected<void, std::string> check_command_line_length(std::string_view label, const std::filesystem::path& program,
                                                           std::span<const std::string> args);

}  // namespace morvik::ide
