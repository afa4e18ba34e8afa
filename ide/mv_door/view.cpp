/*
 * Makes the names and quoted texts of the diagnostic rendering; the JSON form writes its keys and
 * words unchanged.
 */
#include "ide/mv_door/view.hpp"

#include "common/json/read.hpp"

namespace morvik::ide::view {

std::string snake_case(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  for (const char c : key) {
    // A leading capital gives a leading underscore: "Seen" becomes "_seen".
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

std::string variant_name(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  bool capital = true;
  for (const char c : word) {
    if (c == '-' || c == '_') {
      capital = true;
      continue;
    }
    out += capital && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // A digit uses up the capital too: "a-1b" gives "A1b".
    capital = false;
  }
  return out;
}

void append_render_text(std::string& out, std::string_view text) { out += json::detail::quoted_for_message(text); }

}  // namespace morvik::ide::view
