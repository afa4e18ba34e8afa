#pragma once
// Settings → Connectors' account of the connector gate's proof: each Claude Code version the record
// and this run know, with its state (proven, failed and why, running and how far, not proven), and
// the person's "Prove this version" for the Claude Code installed here.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/gate_proof/gate_proof.hpp"
#include "ide/gate_proof/proof_runs.hpp"

namespace morvik::ide {

class CommandRegistry;

struct ProofLine {
  std::string version;
  bool installed = false;  // the Claude Code found here
  std::string state;       // "proven", "failed", "running" or "unproven"
  std::size_t at = 0;      // running: the case under way, of `of`
  std::size_t of = 0;
  std::optional<std::string> reason;  // failed in this run: the proof's sentence
};
const json::Record<ProofLine>& json_codec(json::Tag<ProofLine>);

struct ClaudeProofsView {
  std::optional<std::string> installed;  // what `claude --version` said; none when not found
  std::vector<ProofLine> versions;       // the installed one first, then the record's, oldest first
};
const json::Record<ClaudeProofsView>& json_codec(json::Tag<ClaudeProofsView>);

// The view from the installed version's text, the record (built-in and stored) and this run's
// proofs. Pure.
ClaudeProofsView claude_proofs_view(const std::optional<std::string>& installed, const Proven& record,
                                    const std::vector<ProofProgress>& runs);

// claude_proofs (the view) and claude_prove (starts the proof of the installed version unless one
// runs, then answers the view; refused when Claude Code is not found).
void register_proof_commands(CommandRegistry& commands);

}  // namespace morvik::ide
