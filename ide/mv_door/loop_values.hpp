#pragma once
// The small values that the orchestrator loop's views, its answers and the door tools' outputs
// share, and the written forms of the door records the loop's views write again (a basis, a card's
// options and wordings, a route choice, a finding, the words of the checks, spaces and contract
// states). Each is declared once for both its JSON and its diagnostic rendering (ide/mv_door/view.hpp).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "ide/agents/agent_vendor.hpp"
#include "ide/mv_door/door_parts.hpp"
#include "ide/mv_door/view.hpp"

namespace morvik::ide {

inline std::span<const std::string_view> view_words(view::Tag<AgentVendor>) {
  static constexpr std::string_view w[] = {"claude", "codex", "gemini", "copilot", "shell"};
  return w;
}

}  // namespace morvik::ide

namespace morvik::ide::door {

// ---- Shared values ------------------------------------------------------------------------------

// The brain engine that answered, and its identity text.
struct EngineIdentity {
  std::string engine;
  std::string identity;
  friend bool operator==(const EngineIdentity&, const EngineIdentity&) = default;
};

// A record the loop wrote through the brain: its id, one line, and the engine that wrote it.
struct CaptureReceipt {
  std::string id;
  std::string line;
  EngineIdentity engine;
};

// A counted size in tokens: {"known": n} or {"unknown": why}.
struct TokensKnown {
  std::uint64_t tokens = 0;
};
struct TokensUnknown {
  std::string why;
};
using TokenCount = std::variant<TokensKnown, TokensUnknown>;

// An estimated size in tokens: {"measured": n}, {"about": {"tokens": n, "method": how}} or
// {"unknown": why}.
struct TokensMeasured {
  std::uint64_t tokens = 0;
};
struct TokensAbout {
  std::uint64_t tokens = 0;
  std::string method;
};
using TokenEstimate = std::variant<TokensMeasured, TokensAbout, TokensUnknown>;

// The voice in which an agent or an orchestrator speaks to the person.
struct Voice {
  std::string name;
  std::optional<std::string> agent;
  std::optional<std::string> orchestrator;
  std::optional<std::string> profile;
};

// ---- Words ---------------------------------------------------------------------------------------

inline std::span<const std::string_view> view_words(view::Tag<CheckOutcome>) {
  static constexpr std::string_view w[] = {"clean", "note", "attention", "blocking", "could-not-run", "unchecked"};
  return w;
}
inline std::span<const std::string_view> view_words(view::Tag<RecordPart>) {
  static constexpr std::string_view w[] = {"decisions", "grants", "intent",  "openQuestions",
                                           "plan",      "queue",  "reality", "features"};
  return w;
}
inline std::span<const std::string_view> view_words(view::Tag<ContractState>) {
  static constexpr std::string_view w[] = {"draft", "acknowledged", "stub", "served"};
  return w;
}
inline std::span<const std::string_view> view_words(view::Tag<Space>) {
  static constexpr std::string_view w[] = {"talk", "design", "build", "code"};
  return w;
}
inline std::span<const std::string_view> view_words(view::Tag<BasisKind>) {
  static constexpr std::string_view w[] = {"personStatement", "decision", "grant",
                                           "intentDocument",  "corpus",   "measurement"};
  return w;
}

// ---- Declarations ---------------------------------------------------------------------------------

template <class V>
void describe(V& v, const EngineIdentity& x) {
  v.record("EngineIdentity");
  v.field("engine", x.engine);
  v.field("identity", x.identity);
}
template <class V>
void describe(V& v, const CaptureReceipt& x) {
  v.record("CaptureReceipt");
  v.field("id", x.id, view::id("RecordId"));
  v.field("line", x.line);
  v.field("engine", x.engine);
}

constexpr view::Form view_form(view::Tag<TokenCount>) { return view::one_member(); }
constexpr view::Form view_form(view::Tag<TokenEstimate>) { return view::one_member(); }
template <class V>
void describe(V& v, const TokensKnown& x) {
  v.variant("known");
  v.value(x.tokens);
}
template <class V>
void describe(V& v, const TokensUnknown& x) {
  v.variant("unknown");
  v.value(x.why);
}
template <class V>
void describe(V& v, const TokensMeasured& x) {
  v.variant("measured");
  v.value(x.tokens);
}
template <class V>
void describe(V& v, const TokensAbout& x) {
  v.variant("about");
  v.field("tokens", x.tokens);
  v.field("method", x.method);
}

template <class V>
void describe(V& v, const Voice& x) {
  v.record("Voice");
  v.field("name", x.name);
  v.field("agent", x.agent, view::id("AgentId"));
  v.field("orchestrator", x.orchestrator, view::id("OrchestratorId"));
  v.field("profile", x.profile, view::id("ProfileId"));
}

template <class V>
void describe(V& v, const Basis& x) {
  v.record("Basis");
  v.field("kind", x.kind);
  v.field("reference", x.reference);
  v.field("words", x.words);
}

template <class V>
void describe(V& v, const CardOption& x) {
  v.record("CardOption");
  v.field("id", x.id);
  v.field("label", x.label);
  v.field("consequence", x.consequence);
}
template <class V>
void describe(V& v, const GuidedWording& x) {
  v.record("GuidedWording");
  v.field("line", x.line);
  v.field("means", x.means, view::omit_empty);
}
template <class V>
void describe(V& v, const DirectWording& x) {
  v.record("DirectWording");
  v.field("line", x.line);
}

constexpr view::Form view_form(view::Tag<RouteChoice>) { return view::tagged("kind"); }
template <class V>
void describe(V& v, const TheLoopChooses&) {
  v.variant("theLoopChooses");
}
template <class V>
void describe(V& v, const RouteToOrchestrator& x) {
  v.variant("orchestrator");
  v.field("seat", x.seat, view::id("OrchestratorId"));
}
template <class V>
void describe(V& v, const RouteToHelper& x) {
  v.variant("helper");
  v.field("agent", x.agent, view::id("AgentId"));
}
template <class V>
void describe(V& v, const RouteToNewHelper& x) {
  v.variant("newHelper");
  v.field("role", x.role);
  v.field("repository", x.repository, view::id("RepoId"));
}

template <class V>
void describe(V& v, const Finding& x) {
  v.record("Finding");
  v.field("id", x.id);
  v.field("code", x.code);
  v.field("outcome", x.outcome);
  v.field("path", x.path);
  v.field("summary", x.summary);
  v.field("evidence", x.evidence, view::omit_empty);
}

template <class V>
void describe(V& v, const Quiet& x) {
  v.record("Quiet");
  v.field("since", x.since);
  v.field("method", x.method);
  v.field("seconds", x.seconds);
}

}  // namespace morvik::ide::door
