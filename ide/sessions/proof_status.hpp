#pragma once
// Whether the Claude Code on this computer may use connectors: its version among those proven (or
// failed) to ask the connector gate, and the one sentence that says why connectors are off.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/gate_proof/gate_proof.hpp"

namespace morvik::ide {

using ClaudeVersion = std::vector<std::uint64_t>;

// The first white-space-separated word of `text` (white space in the Unicode sense).
std::string_view claude_version_word(std::string_view text);

// The numbers of the first word of `text` ("2.1.295 (Claude Code)" → 2, 1, 295): dot-separated
// ASCII digits, each optionally after one "+", each fitting 64 bits, at least two. None otherwise.
// Versions compare part by part; a list that is a prefix of another is the lower.
std::optional<ClaudeVersion> parse_claude_version(std::string_view text);

// True when an entry of `list` reads as `version`; entries that do not read are passed over.
bool version_listed(const std::vector<std::string>& list, const ClaudeVersion& version);

// The built-in record ("2.1.295" proven) followed by the lists of `_proven.json` in the data
// folder's `connections` folder when that file reads.
Proven proof_record(const std::filesystem::path& data_folder);

// None when this Claude Code is proven; otherwise the note that says why connectors are off.
// `version_text` is what `claude --version` printed; `bash_found` whether a bash for the hook is
// there. Reads no files and starts nothing.
std::optional<std::string> gate_proof_status(const std::optional<std::string>& version_text, bool bash_found,
                                             const Proven& record);

}  // namespace morvik::ide
