/*
 * Answers one request with both the oracle and the native engine and turns their differences into
 * findings on the one envelope that is returned. answer_compared collects the two answers in turn,
 * and compare_answers picks the path. A status keeps the oracle's envelope and compares composed
 * statuses, while other operations keep the native envelope and compare the JSON form of the
 * results. On both paths an empty list of difference lines means a match, and a non-empty one
 * brings the outcome to at least Attention.
 */
#include "engine/core/front/compare.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/core/checks/check_verdict.hpp"
#include "engine/core/front/status_compare.hpp"
#include "engine/node-bridge/oracle.hpp"

namespace morvik::engine {

EngineFinding compare_finding(std::string code, bool attention, std::string message) {
  return EngineFinding{.code = std::move(code),
                       .severity = attention ? FindingSeverity::Attention : FindingSeverity::Note,
                       .message = std::move(message),
                       .path = std::nullopt,
                       .source = "compare"};
}

bool same_json_value(const nlohmann::json& a, const nlohmann::json& b) {
  using Type = nlohmann::json::value_t;
  // The library's own == converts between number kinds, so 1 and 1.0 would pass as equal without
  // this check.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_json_value(a[i], b[i])) return false;
      }
      return true;
    }
    case Type::object: {
      // Keys are unique, so equal sizes plus each key of a found in b is enough. Without the size
      // check {"a":1} would equal {"a":1,"b":1}, because the loop walks a alone.
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.find(it.key());
        if (other == b.end() || !same_json_value(*it, *other)) return false;
      }
      return true;
    }
    default:
      return a == b;  // same kind: plain value comparison
  }
}

namespace {

constexpr std::string_view k_status_matched =
    "Native status matched the oracle: outcome, summary, result and findings.";
constexpr std::string_view k_decisions_matched = "The native decisions read matched the oracle exactly.";

void raise_to_attention(Envelope& envelope) {
  // Takes the worse of the two outcomes: Clean becomes Attention, while Blocking stays Blocking.
  // Going through set_outcome keeps the exit code in step with the outcome.
  set_outcome(envelope, lower_ranked_outcome(envelope.outcome, EngineOutcome::Attention));
}

std::optional<StatusResult> status_result(const Envelope& envelope) {
  // The alternative is tested first because std::get throws when the variant holds another type.
  if (envelope.result && std::holds_alternative<StatusResult>(*envelope.result)) {
    return std::get<StatusResult>(*envelope.result);
  }
  return std::nullopt;
}

Envelope compare_status(Envelope oracle, const Envelope& native) {
  // An operation the native engine does not support is no difference: the oracle's answer keeps
  // its outcome and gains a note.
  if (native.error && native.error->kind == EngineErrorKind::UnsupportedOperation) {
    oracle.findings.push_back(compare_finding("parity-not-compared", false, native.error->message));
    return oracle;
  }
  const bool oracle_flags_identity = std::any_of(oracle.findings.begin(), oracle.findings.end(),
                                                 [](const EngineFinding& f) { return f.source == "identity"; });
  // When the oracle's answer carries an identity finding, the native outcome counts as at least
  // Attention, so an oracle raised to Attention is matched by a native Clean. Only this local
  // value changes, not the native envelope.
  const EngineOutcome native_outcome =
      oracle_flags_identity ? lower_ranked_outcome(native.outcome, EngineOutcome::Attention) : native.outcome;
  // Must run before any parity finding is appended, since oracle.findings is itself part of what
  // is compared.
  const auto lines = oracle_native_differences(
      compose_brain_status(oracle.outcome, oracle.summary, status_result(oracle), oracle.findings, oracle.error),
      compose_brain_status(native_outcome, native.summary, status_result(native), native.findings, native.error));
  if (lines.empty()) {
    oracle.findings.push_back(compare_finding("parity-matched", false, std::string(k_status_matched)));
  } else {
    for (const auto& line : lines) oracle.findings.push_back(compare_finding("parity-difference", true, line));
    raise_to_attention(oracle);
  }
  return oracle;
}

// Gives JSON null both when there is no result and when the result has no JSON form, so member()
// then finds nothing in it.
nlohmann::json result_value(const Envelope& envelope) {
  if (!envelope.result) return nullptr;
  auto value = operation_result_value(*envelope.result);
  return value ? std::move(*value) : nlohmann::json();
}

// The pointer leads into value, so value must outlive it; callers keep the result in a local for
// that reason. A member that is present but null gives a non-null pointer, unlike an absent one.
const nlohmann::json* member(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

std::string compact(const nlohmann::json* value) {
  // The replace handler puts a substitute character for invalid UTF-8, where the default handler
  // would throw and lose the whole comparison.
  return value ? value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "null";
}

std::string outcomes_line(const Envelope& oracle, const Envelope& native) {
  return "outcomes differ: oracle " + std::string(outcome_display_name(oracle.outcome)) + ", native " +
         std::string(outcome_display_name(native.outcome));
}

std::vector<std::string> decisions_differences(const Envelope& oracle, const Envelope& native) {
  const nlohmann::json a = result_value(oracle);
  const nlohmann::json b = result_value(native);
  const nlohmann::json* a_decisions = member(a, "decisions");
  const nlohmann::json* b_decisions = member(b, "decisions");
  // With no decisions on either side, the outcome and the kind of error decide; error messages may
  // differ.
  if (a_decisions == nullptr && b_decisions == nullptr) {
    const bool errors_match =
        (!oracle.error && !native.error) || (oracle.error && native.error && oracle.error->kind == native.error->kind);
    if (oracle.outcome == native.outcome && errors_match) return {};
    return {outcomes_line(oracle, native)};
  }
  // Decisions on one side only are a difference even when both outcomes are the same.
  if (a_decisions == nullptr || b_decisions == nullptr) return {outcomes_line(oracle, native)};

  const nlohmann::json* a_counts = member(a, "counts");
  const nlohmann::json* b_counts = member(b, "counts");
  const bool counts_equal = (a_counts == nullptr && b_counts == nullptr) ||
                            (a_counts != nullptr && b_counts != nullptr && same_json_value(*a_counts, *b_counts));
  if (counts_equal && same_json_value(*a_decisions, *b_decisions)) return {};

  std::vector<std::string> lines;
  if (!counts_equal) lines.push_back("counts: oracle " + compact(a_counts) + " native " + compact(b_counts));
  static const nlohmann::json k_empty = nlohmann::json::array();
  // A decisions member that is not an array is treated as an empty list. k_empty is static so that
  // the reference binds without a copy.
  const nlohmann::json& a_list = a_decisions->is_array() ? *a_decisions : k_empty;
  const nlohmann::json& b_list = b_decisions->is_array() ? *b_decisions : k_empty;
  // Items are paired by position, not by id. With D-1, D-2, D-3 against D-2, D-3, positions 0 and
  // 1 are both reported, then the lengths 3 and 2.
  const std::size_t shorter = std::min(a_list.size(), b_list.size());
  for (std::size_t i = 0; i < shorter; ++i) {
    if (same_json_value(a_list[i], b_list[i])) continue;
    lines.push_back("decision " + std::to_string(i) + ": oracle " + compact(member(a_list[i], "id")) + " native " +
                    compact(member(b_list[i], "id")));
  }
  if (a_list.size() != b_list.size()) {
    lines.push_back(std::to_string(a_list.size()) + " decisions from the oracle, " + std::to_string(b_list.size()) +
                    " natively");
  }
  return lines;
}

// A check is its verdict, each guard's verdict and counts, and its blocking and attention
// sentences: two answers that agree on the outcome can still disagree there, when one engine's
// guard finds what the other's does not. The report under `detail` is each engine's own account.
std::vector<std::string> check_differences(const Envelope& oracle, const Envelope& native) {
  // For results without a decisions member this compares the outcomes and error kinds, so those
  // lines come first.
  std::vector<std::string> lines = decisions_differences(oracle, native);
  const nlohmann::json a = result_value(oracle);
  const nlohmann::json b = result_value(native);
  // Stops only when neither side is an object. With one object, its members are set against absent
  // ones and reported beside "null".
  if (!a.is_object() && !b.is_object()) return lines;
  const auto differs = [](const nlohmann::json* x, const nlohmann::json* y) {
    // Absent on both sides is equal; absent on one side differs, even from a JSON null on the
    // other.
    return (x == nullptr) != (y == nullptr) || (x != nullptr && !same_json_value(*x, *y));
  };
  if (differs(member(a, "verdict"), member(b, "verdict")))
    lines.push_back("verdict: oracle " + compact(member(a, "verdict")) + " native " + compact(member(b, "verdict")));
  static const nlohmann::json k_none = nlohmann::json::array();
  const nlohmann::json* a_guards = member(a, "guards");
  const nlohmann::json* b_guards = member(b, "guards");
  const nlohmann::json& a_list = a_guards != nullptr && a_guards->is_array() ? *a_guards : k_none;
  const nlohmann::json& b_list = b_guards != nullptr && b_guards->is_array() ? *b_guards : k_none;
  for (std::size_t i = 0; i < std::min(a_list.size(), b_list.size()); ++i) {
    if (same_json_value(a_list[i], b_list[i])) continue;
    // The whole guard is printed, not just its name, so the field that differs can be seen in the
    // line.
    lines.push_back("guard " + std::to_string(i) + ": oracle " + compact(&a_list[i]) + " native " +
                    compact(&b_list[i]));
  }
  if (a_list.size() != b_list.size())
    lines.push_back(std::to_string(a_list.size()) + " guards from the oracle, " + std::to_string(b_list.size()) +
                    " natively");
  // These lists are compared whole, so the same sentences in another order count as a difference.
  for (const char* list : {"blocking", "attention"})
    if (differs(member(a, list), member(b, list)))
      lines.push_back(std::string(list) + ": oracle " + compact(member(a, list)) + " native " +
                      compact(member(b, list)));
  return lines;
}

Envelope compare_decisions(Envelope native, std::vector<std::string> lines) {
  if (lines.empty()) {
    native.findings.push_back(compare_finding("parity-matched", false, std::string(k_decisions_matched)));
    // Only Clean moves to Note, to make the added finding show in the outcome; a matching
    // CouldNotRun or Blocking answer keeps its outcome.
    if (native.outcome == EngineOutcome::Clean) set_outcome(native, EngineOutcome::Note);
    return native;
  }
  for (const auto& line : lines) native.findings.push_back(compare_finding("parity-difference", true, line));
  raise_to_attention(native);
  // Counts the lines, not the decisions: one counts line, one item line and one length line make
  // 3. The native summary is replaced only when something differs.
  native.summary = std::to_string(lines.size()) + " difference(s) between the native decisions read and the oracle.";
  return native;
}

}  // namespace

Envelope compare_answers(EngineOperation operation, Envelope oracle, Envelope native) {
  if (operation == EngineOperation::BrainStatus) return compare_status(std::move(oracle), native);
  // The lines are complete before native is moved from in the return below.
  std::vector<std::string> lines = operation == EngineOperation::CheckBrain ? check_differences(oracle, native)
                                                                            : decisions_differences(oracle, native);
  return compare_decisions(std::move(native), std::move(lines));
}

Envelope answer_compared(const EngineRequest& request) {
  // Has to come before the calls below, which hand the same request to both engines and would so
  // carry out a capture twice.
  if (request.operation == EngineOperation::BrainCapture) {
    return dispatch_operation(request, std::nullopt, RequestOptions{},
                              could_not_run(EngineErrorKind::UnsupportedOperation,
                                            "compare is read-only for captures; parity is proven by the comparer "
                                            "(scripts/parity/compare-capture-cli.mjs). Nothing was written."));
  }
  // Two separate statements fix the order; as arguments of one call, the two runs could happen in
  // either order.
  Envelope oracle = run_oracle_request(request, check_verdict);
  Envelope native = dispatch_operation(request, std::nullopt, RequestOptions{});
  return compare_answers(request.operation, std::move(oracle), std::move(native));
}

}  // namespace morvik::engine
