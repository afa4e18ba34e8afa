#pragma once
// The connector gate's recent decisions, in memory, for the Connections panel: which helper asked
// about which connector tool, and whether the gate left it to the helper's own rules or had it ask
// the person. The last 50, oldest first; nothing of it is stored.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/agents/session_record.hpp"

namespace morvik::ide {

struct GateDecision {
  std::string session;                // the asking session's id
  std::string label;                  // and its label
  std::string tool;                   // the full tool name, "mcp__morvik-board__list_cards"
  std::string words;                  // the tool in plain words, "board: list cards"
  std::string decision;               // "ask", or "none" when the helper's own rules decide
  std::optional<std::string> reason;  // why the person is asked
  std::uint64_t at = 0;               // Unix seconds
};

inline constexpr std::size_t k_gate_decision_log_size = 50;

using GateDecisionLog = sync::Poisonable<std::deque<GateDecision>>;

// Appends one decision stamped now ("ask" with its reason, or "none" without one), dropping the
// oldest beyond 50. With a poisoned lock the decision is not kept. Safe from any thread.
void record_gate_decision(GateDecisionLog& log, const Session& session, std::string_view tool,
                          std::optional<std::string_view> reason);

// A copy of the log, oldest first; empty when the lock is poisoned.
std::vector<GateDecision> gate_decisions_copy(GateDecisionLog& log);

// {"session", "label", "tool", "words", "decision", "reason", "at"}, no reason as null.
const json::Record<GateDecision>& json_codec(json::Tag<GateDecision>);

}  // namespace morvik::ide
