/*
 * Keeps connector gate decisions in a bounded queue behind a poisonable lock and copies them out
 * for readers. Writer and reader both take the lock and give up quietly when it cannot be had, so
 * their callers see no error.
 */
#include "ide/connections/gate_decisions.hpp"

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "ide/connections/connector_gate.hpp"

namespace morvik::ide {

void record_gate_decision(GateDecisionLog& log, const Session& session, std::string_view tool,
                          std::optional<std::string_view> reason) {
  auto held = log.lock();
  if (!held) return;
  GateDecision decision;
  decision.session = session.id;
  decision.label = session.label;
  decision.tool = std::string(tool);
  decision.words = connector_tool_words(tool);
  decision.decision = reason ? "ask" : "none";
  if (reason) decision.reason = std::string(*reason);
  decision.at = now_secs();
  auto& decisions = **held;
  // Appending comes before trimming, so a full queue holds 51 entries for a moment and then loses
  // the oldest from the front.
  decisions.push_back(std::move(decision));
  while (decisions.size() > k_gate_decision_log_size) decisions.pop_front();
}

std::vector<GateDecision> gate_decisions_copy(GateDecisionLog& log) {
  auto held = log.lock();
  if (!held) return {};
  // The copy is made while `held` still owns the lock, so no append can change the queue under it.
  return {(*held)->begin(), (*held)->end()};
}

const json::Record<GateDecision>& json_codec(json::Tag<GateDecision>) {
  static const auto codec = json::record<GateDecision>("GateDecision")
                                .field("session", &GateDecision::session)
                                .field("label", &GateDecision::label)
                                .field("tool", &GateDecision::tool)
                                .field("words", &GateDecision::words)
                                .field("decision", &GateDecision::decision)
                                .field("reason", &GateDecision::reason, json::optional)
                                .field("at", &GateDecision::at);
  return codec;
}

}  // namespace morvik::ide
