#pragma once
// The connector-gate proof as the agent sessions see it: the record of the Claude Code versions
// proven to ask the gate before each connector tool call (and those that failed), the shell command
// a session's hook runs to ask the gate, and the background run that settles a new version.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

struct ProofRunOptions;

// `_proven.json` in the `connections` folder: version texts whose proof passed and failed.
struct Proven {
  std::vector<std::string> proven;
  std::vector<std::string> failed;
  bool operator==(const Proven&) const = default;
};
const json::Record<Proven>& json_codec(json::Tag<Proven>);

// A missing key reads as an empty list and unknown keys are passed over; a key given twice or a
// value of the wrong type fails with the reader's sentence.
std::expected<Proven, std::string> deserialize_proven(std::string_view bytes);

// The fallback answer the hook prints when the gate cannot be asked: ask the person.
extern const std::string_view k_gate_fallback_answer;

// The command a `PreToolUse` hook runs under bash: curl posts the hook input (standard input) to
// `gate_address` with the headers of `header_file` (backslashes turned into slashes), and the
// fallback answer stands in when the request fails. Both values are quoted for bash, so no
// character of a folder or address name is read by the shell.
std::string gate_hook_command(std::string_view gate_address, const std::filesystem::path& header_file);

// The record as it is stored: indented two spaces a level, one line feed after it.
std::string proven_record_text(const Proven& record);

// Adds `version` to the record's `proven` (passed) or `failed` list, unless that list holds it,
// and writes the record whole. One merge at a time; a record file that cannot be read (a link
// standing at its name is never read through) is set aside (`_proven.json.unreadable`, said on
// standard error) before a new one is written. Fails with the sentence of what could not
// be done; the old record then stays.
std::expected<void, std::string> record_proof_verdict(const std::filesystem::path& data_folder,
                                                      const std::string& version, bool passed);

// Proves the Claude Code found as "claude" and settles `version` (a version word) in `_proven.json`
// of `data_folder`'s `connections` folder; a failure is also noted in the diagnostics log. Answers
// the proof's outcome (its failure reason), or the sentence of a verdict that could not be
// recorded. Blocks for as long as the proof takes; run it on a thread of its own.
std::expected<void, std::string> record_gate_proof(std::filesystem::path data_folder, std::string version);
std::expected<void, std::string> record_gate_proof(std::filesystem::path data_folder, std::string version,
                                                   const ProofRunOptions& options);

}  // namespace morvik::ide
