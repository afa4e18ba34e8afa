/*
 * Builds the JSON result of a guard that ran, and the answers for one that failed or whose
 * arguments were refused. GuardFindings tallies severities, and compose_guard_result derives
 * verdict and exit code from those tallies before clipping the finished object in one pass.
 * Clipping exists as a copying and an in-place form that must agree, since the second hands over
 * to the first when a key changes.
 */
#include "engine/core/checks/guard_results.hpp"

#include <array>
#include <string_view>

#include "engine/core/base/output.hpp"

namespace morvik::engine {
namespace {

using json = nlohmann::json;

// The outermost value has depth 0, so a container at depth 40 is kept and one at 41 becomes null.
// This bounds the recursion; strings and numbers are not subject to it.
constexpr int k_max_depth = 40;
constexpr std::size_t k_key_limit = 200;
constexpr std::size_t k_text_limit = 2000;
constexpr std::array<std::string_view, 3> k_failure_kinds = {"guard-runtime-failed", "brain-root-configuration-refused",
                                                             "boot-dependency-incomplete"};

}  // namespace

json clip_json_value(const json& value, std::size_t limit, int depth) {
  if (value.is_string()) return escape_human_text(value.get_ref<const std::string&>(), profiles::label, limit);
  if (value.is_array()) {
    if (depth > k_max_depth) return nullptr;
    json out = json::array();
    for (const json& element : value) out.push_back(clip_json_value(element, limit, depth + 1));
    return out;
  }
  if (value.is_object()) {
    if (depth > k_max_depth) return nullptr;
    // Members are visited in key order, so of two keys that clip alike the later one stays.
    json out = json::object();
    for (const auto& [key, member] : value.items())
      out[escape_human_text(key, profiles::label, k_key_limit)] = clip_json_value(member, limit, depth + 1);
    return out;
  }
  return value;
}

// Gives the same result as clip_json_value, but reuses the existing tree where it can.
void clip_json_in_place(json& value, std::size_t limit, int depth) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    text = escape_human_text(text, profiles::label, limit);
    return;
  }
  if (!value.is_array() && !value.is_object()) return;
  if (depth > k_max_depth) {
    value = nullptr;
    return;
  }
  if (value.is_object()) {
    // Keys stay where they are only when none clips to another text; else the object is made again.
    for (const auto& [key, member] : value.items())
      if (escape_human_text(key, profiles::label, k_key_limit) != key) {
        // The same depth is passed because this is the same value, not a child. The return is
        // required: the assignment destroys the object the loop is walking, and the new one is
        // already clipped throughout.
        value = clip_json_value(value, limit, depth);
        return;
      }
  }
  for (json& member : value) clip_json_in_place(member, limit, depth + 1);
}

GuardFindings::GuardFindings(std::vector<json> findings) : answer_(GuardAnswer::whole), kept_(std::move(findings)) {
  // Walks kept_, since the parameter has been moved from. An entry that is no object, or has no
  // string severity, stays in the list but adds to neither tally.
  for (const json& f : kept_) {
    const auto it = f.is_object() ? f.find("severity") : f.end();
    if (it != f.end() && it->is_string()) count(it->get_ref<const std::string&>());
  }
}

void GuardFindings::count(std::string_view severity) {
  blocking_ += severity == "blocking";
  attention_ += severity == "attention";
}

// Replaces a severity already in rest and leaves the tallies alone. rest must be an object or
// null, as indexing another type by key throws.
void GuardFindings::keep(std::string_view severity, json rest) {
  rest["severity"] = std::string(severity);
  kept_.push_back(std::move(rest));
}

json compose_guard_result(const std::string& command, GuardReport report) {
  const std::uint64_t errors = report.findings.blocking(), warnings = report.findings.attention();
  json scanned = {{"unit", report.unit}, {"count", report.count}};
  if (report.names) scanned["names"] = *report.names;
  // Blocking outranks attention: 0 errors and 3 warnings give "attention" and exit 2, but with
  // report.blocked set they give "blocking" and exit 1, with errors still 0.
  const std::string verdict = errors > 0 || report.blocked ? "blocking" : warnings > 0 ? "attention" : "clean";
  json result = {{"command", command},
                 {"verdict", verdict},
                 {"exit", verdict == "blocking"    ? 1
                          : verdict == "attention" ? 2
                                                   : 0},
                 {"errors", errors},
                 {"warnings", warnings},
                 {"findings", report.findings.take()},
                 {"scanned", std::move(scanned)}};
  // An unset optional leaves its key out instead of writing null.
  if (report.skipped) result["skipped"] = *report.skipped;
  if (report.coverage_lost) result["coverageLost"] = *report.coverage_lost;
  if (report.categories) result["categories"] = std::move(*report.categories);
  if (report.enrolled) result["enrolled"] = *report.enrolled;
  // Runs last so that the command, names and optional fields are clipped along with the findings.
  clip_json_in_place(result, k_text_limit, 0);
  return result;
}

GuardRun guard_failure(const std::string& command, const std::string& kind,
                       const std::optional<std::pair<std::string, json>>& extra, const std::string& message, bool json,
                       std::vector<std::string> lines) {
  if (!json) return GuardRun{.lines = std::move(lines), .exit = 1};
  bool known = false;
  for (std::string_view k : k_failure_kinds) known = known || k == kind;
  // The bool parameter json hides the alias of that name here, hence the full type name. A kind
  // outside the list is reported as the general runtime failure.
  nlohmann::json error = {{"kind", known ? kind : "guard-runtime-failed"}};
  if (extra) error[extra->first] = extra->second;
  // Written after extra, so the message wins if extra is also keyed "detail".
  error["detail"] = message;
  return GuardRun{
      .report = nlohmann::json{{"command", command}, {"verdict", "could-not-run"}, {"error", std::move(error)}},
      .exit = 1};
}

// Gives one line per issue, in order, then the closing line, which is added even when there are no
// issues.
std::vector<std::string> refused_command_lines(const ParsedCommandArgs& parsed, const RefusalWording& w) {
  std::vector<std::string> lines;
  for (const CommandArgIssue& issue : parsed.issues) {
    switch (issue.kind) {
      case ArgIssueKind::stray_positional:
        lines.push_back(std::string(w.stray_before) + escape_human_text(issue.token, profiles::label, 200) +
                        std::string(w.stray_after));
        break;
      case ArgIssueKind::missing_value:
      case ArgIssueKind::empty_value:
        lines.push_back(std::string(w.value_before) + issue.message + std::string(w.value_after));
        break;
      default:
        lines.push_back(std::string(w.other_before) + issue.message + " It takes " + std::string(w.flags) + ".");
    }
  }
  lines.emplace_back("  NOTHING was checked \u2014 this is not a pass.");
  return lines;
}

std::string refusal_path_label(std::string_view text) { return escape_human_text(text, profiles::label, 80); }

}  // namespace morvik::engine
