#pragma once
// Where Claude Code and Codex keep a session's conversation. Claude Code writes one file per
// conversation in <home>/projects/<folder key>/, named after the conversation id (its sub-agents'
// conversations lie beside it as "agent-*.jsonl"); Codex writes <home>/sessions/YYYY/MM/DD/
// files ending in "<conversation id>.jsonl" whose first record names the working folder.
//
// Every lookup only reads the file system, never fails loudly (nothing that fits gives none), holds
// no state and is safe from any thread. The answers are built from the home given.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/accounts/account_env.hpp"
#include "ide/agents/agent_kind.hpp"

namespace morvik::ide {

// What of a session the lookups read.
struct TranscriptSubject {
  AgentKind agent = AgentKind::shell;
  std::string cwd;               // the working folder, as stored
  std::uint64_t started_at = 0;  // Unix seconds; 0 when none was recorded
};

// Whether a file name ends in ".jsonl" (exactly, lower case) with at least one character before it.
bool has_transcript_extension(std::string_view name);

// The Claude Code project folder of a working folder: <home>/projects/ and the folder's text with
// every character other than an ASCII letter or digit turned into "-". None without a home.
std::optional<std::filesystem::path> claude_project_folder(const AgentHomes& homes, std::string_view cwd);

// The newest Claude Code transcript in the session's project folder modified no earlier than five
// seconds before its start; of equal times the one listed last. Sub-agent files ("agent-*.jsonl")
// and anything that is not a regular file are never taken.
std::optional<std::filesystem::path> session_transcript_file(const AgentHomes& homes, const TranscriptSubject& session);

// The four Codex day folders searched for a session: the UTC days one before, of, one after and two
// after its start (around `now` when it has none), in that order.
std::vector<std::filesystem::path> codex_day_folders(const std::filesystem::path& codex_home,
                                                     const TranscriptSubject& session, std::uint64_t now);

// The newest Codex transcript in the day folders whose first record names the session's working
// folder (`payload.cwd`, compared by path key); of equal times the one found first.
std::optional<std::filesystem::path> find_codex_transcript(const AgentHomes& homes, const TranscriptSubject& session);

// The session's transcript as it can be named now. With a remembered conversation id: for Claude
// Code the file of that id in the project folder, whether or not it exists yet; for Codex the first
// file in the day folders whose name ends in "<id>.jsonl", else the Codex search. Without one, the
// search of the session's agent. None for other agents or without the agent's home.
std::optional<std::filesystem::path> current_transcript_file(const AgentHomes& homes, const TranscriptSubject& session,
                                                             const std::optional<std::string>& conversation);

// A file's modification time in whole Unix seconds; 0 before 1970 or when it cannot be read.
std::uint64_t file_seconds(const std::filesystem::path& file);

// Paths compared component by component.
bool same_transcript_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace morvik::ide
