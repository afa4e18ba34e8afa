/*
 * Turns the raw values of the two selector flags into one request, with a refusal for each value
 * that cannot be used. A value goes through a chain of shape checks, then a look-up in the id
 * table; failing either gives it a problem and, when one is close enough, a suggested id. The list
 * reader sorts the known ids into unique and repeated ones, and the request builder joins both
 * lists and refuses an id named in both. Reading goes on past a bad value and the id lists are
 * filled even then, so a caller must look at the refusals first.
 */
#include "engine/core/adopt/tool_selectors.hpp"

#include <algorithm>
#include <array>

#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/arg_parse.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/js/text_patterns.hpp"
#include "engine/core/surfaces/projection.hpp"

namespace morvik::engine {
namespace {

// The reader's own copy of the surface table's ids, in table order.
constexpr std::array<std::string_view, 10> k_tool_ids = {"codex",    "claude", "gemini",   "copilot", "cursor",
                                                         "windsurf", "cline",  "continue", "junie",   "zed"};
// Counted in UTF-16 code units and inclusive: 32 letters pass, 33 are refused.
constexpr std::size_t k_longest_id = 32;

// Steps by the decoded length, so `test` sees whole characters and not single bytes of a
// multi-byte one.
bool any_character(std::string_view text, bool (*test)(char32_t)) {
  for (std::size_t at = 0; at < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, at);
    if (test(c.value)) return true;
    at += c.length;
  }
  return false;
}

// An invisible character: one the shared pattern takes for one (none when it did not compile).
bool has_invisible(std::string_view text) {
  const TextPattern* invisible = text_pattern(TextPatternId::InvisibleChar);
  return invisible != nullptr && invisible->found_in(text);
}

bool has_shape(std::string_view text) {
  if (text.empty() || text[0] < 'a' || text[0] > 'z') return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Invalid UTF-8 is replaced before quoting, so a problem sentence can show any bytes that were
// typed.
std::string as_json_string(std::string_view text) {
  std::string out;
  push_json_string(out, text::lossy_utf8(text));
  return out;
}

// The first check that matches names the problem, so the order runs from the specific to the
// general. " zed" is reported for its outer whitespace before the check for whitespace anywhere,
// and ".." would also fail the shape test but gets its own words. `nullopt` means well formed, not
// known.
std::optional<std::string> malformed_problem(std::string_view value) {
  const std::string n = "tool id";
  const std::string t(k_tool_id_teaching);
  const std::string v = as_json_string(value);
  if (value.empty()) return "an empty " + n;
  if (js_trim(value) != value) return "a " + n + " with whitespace around it (" + v + ")";
  if (any_character(value, &is_js_whitespace)) return "a " + n + " containing whitespace (" + v + ")";
  if (has_invisible(value) || unsafe_character_class(value))
    return "a " + n + " carrying an invisible or control character (" + v + ")";
  if (value.find_first_of("/\\") != std::string_view::npos)
    return "a " + n + " containing a path separator (" + v + "); " + t;
  if (value == "." || value == "..") return "a " + n + " that is a dot segment (" + v + "); " + t;
  if (utf16_length(value) > k_longest_id)
    return "a " + n + " longer than " + std::to_string(k_longest_id) + " characters";
  // "Claude" fails here but its lowered form passes, so the sentence can name the one thing to
  // change; "9lives" fails both ways and gets the general sentence.
  if (!has_shape(value)) {
    const std::string lower = text::ascii_lower(value);
    if (lower != value && has_shape(lower)) return v + " is not lowercase; " + t;
    return v + " is not a " + n + ": " + t;
  }
  return std::nullopt;
}

}  // namespace

// The header's `extern` declaration gives this constant external linkage; a namespace-scope
// `const` would otherwise be private to this file.
const std::string_view k_tool_id_teaching =
    "a tool id is the lowercase name in the 'id' column of the adopt table \u2014 letters, digits and hyphens, "
    "starting with a letter";

std::vector<std::string> split_selector_list(const std::optional<std::string>& value) {
  std::vector<std::string> out;
  if (!value) return out;
  std::string_view rest = *value;
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a comma `substr` takes the whole rest, so a present but empty value still yields one
    // empty piece, which is later refused as an empty tool id.
    out.emplace_back(js_trim(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::optional<std::string> nearest_tool_id(std::string_view text) {
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (std::string_view id : k_tool_ids) {
    const std::size_t d = utf16_edit_distance(text, id);
    // Strictly less, so the earlier table entry keeps a tie.
    if (!best || d < best_distance) {
      best = id;
      best_distance = d;
    }
  }
  // "cursur" has 6 units and may be 2 away, so "cursor" at distance 1 is offered; "xyz" may be 1
  // away and gets nothing.
  const std::size_t allowed = std::max<std::size_t>(1, std::max<std::size_t>(utf16_length(text), 1) / 3);
  if (!best || best_distance > allowed) return std::nullopt;
  return std::string(*best);
}

ToolIdReading read_tool_id(std::string_view value) {
  ToolIdReading reading{.value = std::string(value)};
  if (auto problem = malformed_problem(value)) {
    reading.state = "malformed";
    reading.problem = std::move(problem);
    // Trimmed and lowered for the comparison alone, so " zed" and "Claude" find their ids at
    // distance 0; `value` keeps what was typed.
    reading.suggestion = nearest_tool_id(text::ascii_lower(js_trim(value)));
    return reading;
  }
  if (std::find(k_tool_ids.begin(), k_tool_ids.end(), value) != k_tool_ids.end()) {
    reading.state = "known";
    return reading;
  }
  reading.state = "unknown";
  reading.problem = as_json_string(value) + " is not a tool id this product knows";
  reading.suggestion = nearest_tool_id(value);
  return reading;
}

ToolIdList read_tool_id_list(const std::vector<std::string>& values) {
  ToolIdList list;
  for (const std::string& value : values) {
    ToolIdReading reading = read_tool_id(value);
    if (reading.state == "known") {
      // A known id goes to `unique` once and to `duplicates` for each repeat, so three times
      // "claude" gives one and two entries. Unknown and malformed values appear in `readings`
      // alone.
      auto& into =
          std::find(list.unique.begin(), list.unique.end(), value) == list.unique.end() ? list.unique : list.duplicates;
      into.push_back(value);
    }
    list.readings.push_back(std::move(reading));
  }
  return list;
}

AdoptRequest read_adopt_request(const std::vector<std::string>& exclude, const std::vector<std::string>& include,
                                bool apply) {
  const ToolIdList excluded = read_tool_id_list(exclude);
  const ToolIdList included = read_tool_id_list(include);
  AdoptRequest request;
  // The value is made valid UTF-8 because nlohmann::json throws when it dumps a string that is
  // not. A missing suggestion becomes a JSON null, so the key is present in each refusal.
  const auto refuse = [&](std::string_view flag, const ToolIdReading& r) {
    request.refusals.push_back({{"flag", flag},
                                {"value", text::lossy_utf8(r.value)},
                                {"state", r.state},
                                {"problem", r.problem.value_or("")},
                                {"suggestion", r.suggestion ? nlohmann::json(*r.suggestion) : nlohmann::json()}});
  };
  for (const ToolIdReading& r : excluded.readings)
    if (r.state != "known") refuse("--exclude", r);
  for (const ToolIdReading& r : included.readings)
    if (r.state != "known") refuse("--include", r);
  // Walks the unique ids, so an id repeated in either list is still reported as contradictory
  // once.
  for (const std::string& id : excluded.unique)
    if (std::find(included.unique.begin(), included.unique.end(), id) != included.unique.end())
      refuse("--exclude and --include",
             ToolIdReading{.value = id,
                           .state = "contradictory",
                           .problem = as_json_string(id) + " is named by both --exclude and --include; say which you "
                                                           "mean",
                           .suggestion = std::nullopt});
  request.exclude = excluded.unique;
  request.include = included.unique;
  // These keep each piece as given, with repeats and refused values, unlike the reduced lists
  // above.
  for (const std::string& v : exclude) request.requested_exclude.push_back(text::lossy_utf8(v));
  for (const std::string& v : include) request.requested_include.push_back(text::lossy_utf8(v));
  request.duplicates = excluded.duplicates;
  request.duplicates.insert(request.duplicates.end(), included.duplicates.begin(), included.duplicates.end());
  request.mode = apply ? "apply" : "preview";
  request.refresh_only = false;
  return request;
}

}  // namespace morvik::engine
