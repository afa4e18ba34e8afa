/*
 * Reads a brain:check report back into a typed outcome with findings and a one-line summary.
 * check_verdict takes the overall grade first and stops if it is unknown, then grades each guard
 * from its status and its own word, and sorts the names into blocking, attention and not run.
 * Those lists drive everything after: the outcome, then the findings, then the summary. The small
 * readers answer nothing for a missing or mistyped value, so an odd report is graded instead of
 * throwing.
 */
#include "engine/core/checks/check_verdict.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/results.hpp"

namespace morvik::engine {
namespace {

using json = nlohmann::json;

// The words must match exactly, case included. CouldNotRun is never returned: no word in a report
// stands for it.
std::optional<GuardVerdict> grade_of(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& word = value.get_ref<const std::string&>();
  if (word == "clean") return GuardVerdict::Clean;
  if (word == "note") return GuardVerdict::Note;
  if (word == "attention") return GuardVerdict::Attention;
  if (word == "blocking") return GuardVerdict::Blocking;
  return std::nullopt;
}

// The pointer leads into the given object and lasts only as long as that does. A key holding null
// is found and gives a pointer to the null; only an absent key or a non-object gives nullptr.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A JSON integer that fits a signed 64-bit number; a fraction or anything else is no status.
std::optional<std::int64_t> status_of(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

// Zero is a known count, distinct from the empty answer given for a negative number, a fraction or
// text.
std::optional<std::uint64_t> count_of(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

EngineOutcome outcome_of(GuardVerdict grade) {
  switch (grade) {
    case GuardVerdict::Clean:
      return EngineOutcome::Clean;
    case GuardVerdict::Note:
      return EngineOutcome::Note;
    case GuardVerdict::Attention:
      return EngineOutcome::Attention;
    // Called with a grade read by grade_of, so only Blocking reaches this case.
    default:
      return EngineOutcome::Blocking;
  }
}

CheckLevel level_of(GuardVerdict grade) {
  switch (grade) {
    case GuardVerdict::Clean:
      return CheckLevel::Clean;
    case GuardVerdict::Note:
      return CheckLevel::Note;
    case GuardVerdict::Attention:
      return CheckLevel::Attention;
    default:
      return CheckLevel::Blocking;
  }
}

}  // namespace

OperationOutcome check_verdict(const json& report) {
  const json* severity = member(report, "severity");
  const std::optional<GuardVerdict> grade = severity ? grade_of(*severity) : std::nullopt;
  // Covers a report that is no object, one without a severity and one with an unfamiliar word; no
  // guard is looked at then.
  if (!grade)
    return could_not_run(EngineErrorKind::UnparseableOutput,
                         "brain:check reported a verdict this contract does not know.");

  CheckResult result;
  result.verdict = level_of(*grade);
  std::vector<std::string> unrun;
  if (const json* guards = member(report, "guards"); guards && guards->is_array()) {
    for (const json& entry : *guards) {
      // An entry that is not an object still yields a result: it gets no name and, having no
      // severity word, counts as not run.
      GuardResult g;
      if (const json* command = member(entry, "command"); command && command->is_string())
        g.guard = command->get<std::string>();
      const std::optional<std::int64_t> status = status_of(member(entry, "status"));
      const json* word = member(entry, "severity");
      const std::optional<GuardVerdict> own = word ? grade_of(*word) : std::nullopt;
      // A status outside 0 to 2 overrides the guard's own word, so status 139 with "blocking"
      // becomes CouldNotRun. A missing status is tolerated and the word decides; a missing or
      // unknown word is not.
      g.verdict = (status && (*status < 0 || *status > 2)) || !own ? GuardVerdict::CouldNotRun : *own;
      g.skipped = count_of(member(entry, "skipped"));
      g.coverage_lost = count_of(member(entry, "coverageLost"));
      // The lists are rebuilt from the guard rows, not copied from the report's own "blocking"
      // array, which can also hold names of unfinished operations.
      if (g.verdict == GuardVerdict::Blocking) result.blocking.push_back(g.guard);
      if (g.verdict == GuardVerdict::Attention) result.attention.push_back(g.guard);
      if (g.verdict == GuardVerdict::CouldNotRun) unrun.push_back(g.guard);
      // The move comes last because the lists above still need the name.
      result.guards.push_back(std::move(g));
    }
  }

  OperationOutcome answer;
  // A guard that did not run outweighs clean, note and attention, since the check is then
  // incomplete, but it does not soften a report that already blocks.
  answer.outcome = !unrun.empty() && *grade != GuardVerdict::Blocking ? EngineOutcome::CouldNotRun : outcome_of(*grade);
  // Findings come out blocking first, then attention, each in guard order, with the install last.
  for (const std::string& name : result.blocking)
    answer.findings.push_back(
        {"guard-" + name, FindingSeverity::Blocking, name + " reported blocking findings.", std::nullopt, name});
  for (const std::string& name : result.attention)
    answer.findings.push_back(
        {"guard-" + name, FindingSeverity::Attention, name + " reported attention findings.", std::nullopt, name});
  const json* release = member(report, "installRelease");
  const json* state = release ? member(*release, "state") : nullptr;
  const bool other_release = state && state->is_string() && state->get<std::string>() == "other-release";
  // Added whatever the outcome is, so a blocking run carries this finding as well. A state can
  // only be found through the release, so the pointer is not null here.
  if (other_release) {
    const json* detail = member(*release, "detail");
    answer.findings.push_back({"install-other-release", FindingSeverity::Attention,
                               detail && detail->is_string() ? detail->get<std::string>() : std::string(),
                               "tools/brain/brain-kit.json", "brain:check"});
  }

  switch (answer.outcome) {
    case EngineOutcome::Clean:
      answer.summary = "Every brain:check guard ran and passed.";
      break;
    case EngineOutcome::Note:
      answer.summary = "Every brain:check guard ran and passed, with notes.";
      break;
    case EngineOutcome::Attention: {
      // A copy, so the install's entry joins the summary but not the guard list in the result.
      // With one guard at attention and another release, the text says "2 need attention".
      std::vector<std::string> items = result.attention;
      if (other_release) items.emplace_back("the install (another release of the brain's Node engines)");
      answer.summary =
          items.empty()
              ? "brain:check passed; the install in tools/brain/ needs attention (see the report)."
              : "brain:check passed; " + std::to_string(items.size()) + " need attention: " + joined(items) + ".";
      break;
    }
    case EngineOutcome::Blocking:
      answer.summary = result.blocking.empty()
                           ? "brain:check did not pass; blocking: the install in tools/brain/ (see the report)."
                           : "brain:check did not pass; blocking: " + joined(result.blocking) + ".";
      break;
    default:
      answer.summary = "brain:check could not run every guard: " + joined(unrun) + ".";
      // The error repeats the summary, so the summary has to be set first.
      answer.error = EngineError{EngineErrorKind::GuardFailed, answer.summary, joined(unrun)};
      break;
  }
  result.detail = report;
  // The result is moved only now because the summary cases still read its lists.
  answer.result = std::move(result);
  return answer;
}

}  // namespace morvik::engine
