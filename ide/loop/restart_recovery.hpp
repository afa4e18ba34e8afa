#pragma once
// The record the restart recovery of the orchestrator tiers acts as: the live main orchestrator's
// seat and scope under an id and label of its own. Pure.

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

inline constexpr std::string_view k_restart_recovery_id = "morvik-restart-recovery";

// A copy of `main_orchestrator` with id "morvik-restart-recovery", label "Morvik · restart
// recovery", no key and no opener; its seat, tier, project, repository and live flag kept.
Session restart_recovery_note(const Session& main_orchestrator);

}  // namespace morvik::ide
