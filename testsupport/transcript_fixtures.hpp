#pragma once
// Small agent transcripts for tests, written line by line in the shapes Claude Code and Codex use:
// each builder gives one JSON line ending in a line feed. `TranscriptHomes` lays out both agents'
// home folders in a temporary folder, where the transcript readers look for them. The scripted
// fake agent writes its prompt lines in the shape of `claude_prompt` (testsupport/fake_agent.sh).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "testsupport/testsupport.hpp"

namespace morvik::testing {

inline constexpr std::string_view k_fixture_time = "2026-03-01T10:00:00.000Z";

// --- Claude Code lines -------------------------------------------------------------------------
struct ClaudeFlags {
  std::string_view at = k_fixture_time;
  bool sidechain = false;
  bool meta = false;
};
// A "user" line whose content is the prompt text.
std::string claude_prompt(std::string_view text, ClaudeFlags flags = {});
// A "user" line whose content is the given JSON array of items.
std::string claude_user_items(std::string_view items_json, ClaudeFlags flags = {});
// An "assistant" line with one text item; `message_id`, `stop_reason` and the usage JSON are left
// out when empty.
std::string claude_reply(std::string_view text, ClaudeFlags flags = {}, std::string_view message_id = {},
                         std::string_view stop_reason = {}, std::string_view usage_json = {});
// An "assistant" line with one tool_use item; `input_json` is the tool's input object.
std::string claude_tool_use(std::string_view call_id, std::string_view name, std::string_view input_json,
                            ClaudeFlags flags = {});
// A "user" line with one tool_result item answering `call_id`.
std::string claude_tool_result(std::string_view call_id, std::string_view content, bool is_error = false,
                               ClaudeFlags flags = {});
// An "attachment" line holding a queued prompt.
std::string claude_queued(std::string_view prompt, ClaudeFlags flags = {});

// --- Codex lines -------------------------------------------------------------------------------
// The first record of a Codex file: the session's working folder.
std::string codex_session_meta(std::string_view cwd,
                               std::string_view conversation = "c0ffee00-0000-4000-8000-000000000001");
std::string codex_user(std::string_view text, std::string_view at = k_fixture_time);
std::string codex_agent(std::string_view text, std::string_view at = k_fixture_time);
// An "item_completed" event; `item_type` "UserMessage" or "AgentMessage", `content_json` an array.
std::string codex_item(std::string_view item_type, std::string_view content_json, std::string_view at = k_fixture_time);
std::string codex_function_call(std::string_view name, std::string_view arguments, std::string_view call_id,
                                std::string_view at = k_fixture_time);
std::string codex_function_output(std::string_view call_id, std::string_view output,
                                  std::string_view at = k_fixture_time);
std::string codex_custom_tool_call(std::string_view name, std::string_view input, std::string_view at = k_fixture_time);
std::string codex_token_count(std::uint64_t input_tokens, std::uint64_t context_window,
                              std::string_view at = k_fixture_time);
std::string codex_task_started(std::uint64_t context_window, std::string_view at = k_fixture_time);
std::string codex_task_complete(std::string_view at = k_fixture_time);

// A pasted-content block around `inner`, its opening tag carrying `attributes` when given.
std::string pasted(std::string_view inner, std::string_view attributes = {});

// A conversation of each agent touching every kind of message the chat shows: non-ASCII words,
// a pasted block, relayed words from two senders in one prompt, a question that is answered, a
// failed tool call, a sub-agent's line and lines that are not JSON.
std::string claude_sample();
std::string codex_sample(std::string_view cwd);

// Both agents' home folders in a temporary folder.
class TranscriptHomes {
 public:
  TranscriptHomes();
  std::filesystem::path claude() const { return dir_ / "claude"; }
  std::filesystem::path codex() const { return dir_ / "codex"; }
  const std::filesystem::path& root() const { return dir_.path(); }

  // <claude>/projects/<key of cwd>/<name>, created with `bytes`.
  std::filesystem::path claude_file(std::string_view cwd, std::string_view name, std::string_view bytes) const;
  // <codex>/sessions/<day "YYYY/MM/DD">/<name>, created with `bytes`.
  std::filesystem::path codex_file(std::string_view day, std::string_view name, std::string_view bytes) const;

 private:
  TempDir dir_;
};

// Appends `bytes` to the file.
void append_file(const std::filesystem::path& file, std::string_view bytes);
// Sets the file's modification time to `seconds` since 1970.
void set_file_seconds(const std::filesystem::path& file, std::uint64_t seconds);

}  // namespace morvik::testing
