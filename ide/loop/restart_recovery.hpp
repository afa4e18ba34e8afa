#pragma once
// The restart recovery of the orchestrator tiers: once the main orchestrator runs again after the
// program was closed, it reads the seats' handover notes from the main orchestrator's note down,
// starts the project and repository orchestrators afresh, resumes agents when the settings allow it,
// puts to the person what only the person can decide, and tells the main orchestrator in one message
// what it did. It runs at most once in the life of the process, on a thread of its own; nothing that
// goes wrong in it reaches the command that started it.
//
// What it reaches above its own floor (the inbox, the tool path, the session registry) comes through
// `RecoveryReach`, which the composition root fills.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/read.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/loop/handover_notes.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

class LoopSlot;

inline constexpr std::string_view k_restart_recovery_id = "morvik-restart-recovery";
inline constexpr std::string_view k_restart_recovery_verdict = "done by the IDE's restart recovery";

// A copy of `main_orchestrator` with id "morvik-restart-recovery", label "Morvik · restart
// recovery", no key and no opener; its seat, tier, project, repository and live flag kept.
Session restart_recovery_note(const Session& main_orchestrator);

// `recovery.json` in the data folder.
struct RecoverySettings {
  std::optional<std::string> shared_notes;  // used when not blank once trimmed
  bool agents = false;
};
// {"sharedNotes", "agents"}, both optional, or [sharedNotes, agents]; a member given twice refuses
// the file. A file that is absent gives the defaults; one that is there and does not read (a link
// standing at its name is never read through) answers "{file} could not be read ({reason}).".
std::expected<RecoverySettings, std::string> read_recovery_settings(const std::filesystem::path& data_folder);
const json::Record<RecoverySettings>& json_codec(json::Tag<RecoverySettings>);

// The one-line text of a report going one tier up ("A decision: … Recommended: …", "A block: ….
// Proposed: …", …).
std::string tier_report_text(const door::UpReport& report);

// One content item of a tool's answer, as JSON text.
using ToolAnswer = std::vector<json::Raw>;
// The "text" members of the items that are texts, joined by one blank.
std::string tool_answer_text(const ToolAnswer& answer);

// What the recovery reads and acts through. Every member must be set.
struct RecoveryReach {
  std::filesystem::path data_folder;
  std::shared_ptr<LoopSlot> loop;
  // The project list in its order, or why it cannot be read.
  std::function<std::expected<std::vector<Project>, std::string>()> projects;
  // A project's records folder (it may be made), or why not.
  std::function<std::expected<std::filesystem::path, std::string>(std::string_view project)> records_folder;
  // Every session record; none when the registry cannot be read.
  std::function<std::vector<Session>()> sessions;
  // Whether the person has paused the team of the project so named.
  std::function<bool(std::string_view project)> team_paused;
  // The physical memory available now, in MB, when it can be read.
  std::function<std::optional<std::uint64_t>()> available_memory_mb;
  // The names holding or claiming the compile slot now.
  std::function<std::vector<std::string>()> slot_claims;
  // Adds a question card for the person, asked by `asking`.
  std::function<std::expected<void, std::string>(const Session& asking, std::string_view text,
                                                 std::optional<std::string> detail)>
      ask_person;
  // Delivers words from a named sender to a session.
  std::function<std::expected<void, std::string>(std::string_view session, std::string_view sender,
                                                 std::string_view words)>
      tell;
  // The local tool server's tool-call path: runs a built-in tool for `caller`.
  std::function<std::expected<ToolAnswer, std::string>(const Session& caller, std::string_view tool,
                                                       std::string_view arguments_json)>
      call_tool;
  // Where lines nobody else can be told go.
  std::ostream* errors = nullptr;
};

// Brings the seat of one step back: the id of the session now running it, or why not. Each tool
// call is written to the audit log first, in the restart recovery's name; a step whose very call
// stands in the log already, at or after its note was last written, is not acted on again (an
// earlier run got that far before it stopped).
std::expected<std::string, std::string> act_on_seat(const RecoveryReach& reach, const Session& asking,
                                                    const std::vector<std::filesystem::path>& roots,
                                                    const RecoveryStep& step);

// The whole run, on the calling thread, for the main orchestrator's session `asking` that has just
// started.
void run_restart_recovery(const Session& asking, const RecoveryReach& reach);

// Whether the recovery has been started in this process.
class RecoveryOnce {
 public:
  // Starts the run on a thread of its own the first time a main orchestrator's session starts;
  // later calls, and calls for any other session, start nothing. Returns whether it started one.
  bool start(const Session& session, std::shared_ptr<const RecoveryReach> reach);

 private:
  std::atomic<bool> started_{false};
};

// The process's own.
RecoveryOnce& process_recovery_once();

}  // namespace morvik::ide
