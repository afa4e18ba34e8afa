/*
 * Gathers the ids of the terminals held, then keeps the sessions of a registry snapshot whose id
 * is among them and whose folder matches.
 */
#include "ide/sessions/folder_terminals.hpp"

#include <set>

#include "common/fs/paths.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/terminal/terminal.hpp"

namespace morvik::ide {

std::vector<std::string> terminals_working_in(SessionRegistry& sessions, TerminalRegistry* terminals,
                                              std::string_view folder) {
  std::vector<std::string> labels;
  if (terminals == nullptr) return labels;
  // Copying the ids lets go of the terminals' lock before the registry is read.
  std::set<std::string, std::less<>> running;
  if (auto held = terminals->terminals.lock())
    for (const auto& [id, process] : **held) running.insert(id);
  for (const Session& s : sessions_snapshot(sessions))
    if (running.contains(s.id) && fs::same_path_nocase(s.cwd, folder)) labels.push_back(s.label);
  return labels;
}

}  // namespace morvik::ide
