#include "engine/node-bridge/sorted_json.hpp"

#include <cmath>
#include <string>

namespace morvik::engine {

namespace {

constexpr int k_nesting_budget = 128;

// True when no container opens at nesting depth 128 or deeper (strings are skipped).
bool nesting_within_budget(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= k_nesting_budget) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// The token's text with "~1" read as "/" and "~0" as "~".
std::string unescaped_token(std::string_view token) {
  std::string out;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out.push_back(token[++i] == '0' ? '~' : '/');
    } else {
      out.push_back(token[i]);
    }
  }
  return out;
}

std::optional<std::size_t> array_index(std::string_view token) {
  if (token.empty() || token.size() > 18 || (token.size() > 1 && token.front() == '0')) return std::nullopt;
  std::size_t index = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::size_t>(c - '0');
  }
  return index;
}

// A number beyond a double's range reads as infinity in the library; here it is no number at all.
bool all_numbers_finite(const nlohmann::json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const auto& element : value)
      if (!all_numbers_finite(element)) return false;
  }
  return true;
}

}  // namespace

std::optional<nlohmann::json> parse_sorted_json_text(std::string_view text) {
  // The library would pass over a leading byte-order mark; an engine's answer never holds one.
  if (text.starts_with("\xEF\xBB\xBF") || !nesting_within_budget(text)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !all_numbers_finite(value)) return std::nullopt;
  // "-0" is the double negative zero, as the number's text says.
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() == 0) {
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && text[start] == '-') value = -0.0;
  }
  return value;
}

const nlohmann::json* json_at(const nlohmann::json& value, std::string_view pointer) {
  if (pointer.empty()) return &value;
  if (pointer.front() != '/') return nullptr;
  const nlohmann::json* at = &value;
  while (!pointer.empty()) {
    pointer.remove_prefix(1);
    const auto slash = pointer.find('/');
    const std::string token = unescaped_token(pointer.substr(0, slash));
    pointer = slash == std::string_view::npos ? std::string_view() : pointer.substr(slash);
    if (at->is_object()) {
      const auto member = at->find(token);
      if (member == at->end()) return nullptr;
      at = &*member;
    } else if (at->is_array()) {
      const auto index = array_index(token);
      if (!index || *index >= at->size()) return nullptr;
      at = &(*at)[*index];
    } else {
      return nullptr;
    }
  }
  return at;
}

}  // namespace morvik::engine
