/*
 * Turns a status answer into a plain JSON view and lists where two such views disagree. Values
 * that may be missing become JSON null in the view, so the five members are present whatever the
 * answer held. The comparison works on the JSON alone and also accepts views that lack members or
 * are not objects.
 */
#include "engine/core/front/status_compare.hpp"

#include <nlohmann/json.hpp>

#include "common/text/utf8.hpp"

namespace morvik::engine {
namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json();
}

// The first `limit` characters (not bytes) of UTF-8 text.
std::string first_characters(const std::string& text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Counts at the first byte of a character, so the cut falls before a whole one. With limit 1,
    // "éa" is cut at byte 2, where the second character starts.
    if (!morvik::text::is_utf8_continuation(text[i]) && count++ == limit) return text.substr(0, i);
  }
  return text;
}

std::string compact_dump(const nlohmann::json* value) {
  if (value == nullptr) return {};
  // The replace handler substitutes invalid UTF-8; the default one would throw and lose the
  // report.
  return first_characters(value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 600);
}

}  // namespace

nlohmann::json compose_brain_status(EngineOutcome outcome, const std::string& summary,
                                    const std::optional<StatusResult>& result,
                                    const std::vector<EngineFinding>& findings,
                                    const std::optional<EngineError>& error) {
  nlohmann::json view = nlohmann::json::object();
  view["outcome"] = outcome_word(outcome);
  view["summary"] = summary;
  // Stays null when there is no result or when it yields no value.
  view["result"] = nullptr;
  if (result) {
    if (auto value = operation_result_value(*result)) {
      // Each engine's own report differs by nature (its engine word, the members it shows): the
      // claims are compared, not the report behind them.
      value->erase("detail");
      view["result"] = std::move(*value);
    }
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& f : findings) {
    list.push_back({{"code", f.code},
                    {"severity", severity_word(f.severity)},
                    {"message", f.message},
                    {"path", optional_text(f.path)},
                    {"source", f.source}});
  }
  view["findings"] = std::move(list);
  view["error"] = error ? nlohmann::json{{"kind", error_kind_word(error->kind)},
                                         {"message", error->message},
                                         {"detail", optional_text(error->detail)}}
                        : nlohmann::json();
  return view;
}

std::vector<std::string> oracle_native_differences(const nlohmann::json& oracle, const nlohmann::json& native) {
  std::vector<std::string> lines;
  for (const char* member : {"outcome", "summary", "result", "findings", "error"}) {
    // A null pointer means the member is absent, which differs from a member that is present and
    // null.
    const nlohmann::json* a = oracle.is_object() && oracle.contains(member) ? &oracle[member] : nullptr;
    const nlohmann::json* b = native.is_object() && native.contains(member) ? &native[member] : nullptr;
    if (a == nullptr && b == nullptr) continue;
    // Whole values are compared, so two that part after 600 characters still give a line, though
    // its two texts look alike.
    if (a != nullptr && b != nullptr && *a == *b) continue;
    lines.push_back(std::string(member) + ": oracle " + compact_dump(a) + " native " + compact_dump(b));
  }
  return lines;
}

}  // namespace morvik::engine
