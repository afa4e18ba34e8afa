/*
 * Matches names by reducing both sides to one key form, then walks the candidates in order and
 * returns the first hit.
 */
#include "ide/sessions/session_match.hpp"

#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "ide/sessions/session_models.hpp"

namespace morvik::ide {

std::string session_name_key(std::string_view name) {
  return text::ascii_lower(text::trim_white_space(actor_label(name)));
}

bool names_main_orchestrator(std::string_view key) {
  return key == "main" || key == "main orchestrator" || key == "the main orchestrator";
}

// To visit every match, call again from one past the last hit: after a result of 2, pass 3. A
// `from` past the end gives none.
std::optional<std::size_t> next_matching_session(std::span<const Session> candidates, std::size_t from, bool main_mode,
                                                 std::string_view key, SessionModelTables& models) {
  for (std::size_t i = from; i < candidates.size(); ++i) {
    const Session& s = candidates[i];
    if (main_mode) {
      if (s.role == SessionRole::orchestrator && s.level == OrchestratorLevel::main) return i;
      continue;
    }
    if (session_name_key(s.label) == key) return i;
    // Reached only when the label misses, so a label match needs no table look-up.
    const auto choice = session_model_choice(models, s.id);
    if (choice && choice->name && session_name_key(*choice->name) == key) return i;
  }
  return std::nullopt;
}

}  // namespace morvik::ide
