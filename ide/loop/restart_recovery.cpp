#include "ide/loop/restart_recovery.hpp"

namespace morvik::ide {

Session restart_recovery_note(const Session& main_orchestrator) {
  Session note = main_orchestrator;
  note.id = std::string(k_restart_recovery_id);
  note.label = "Morvik \u00b7 restart recovery";
  note.opened_by.reset();
  note.key.clear();
  return note;
}

}  // namespace morvik::ide
