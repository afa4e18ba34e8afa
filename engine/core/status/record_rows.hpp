#pragma once
// Rows 7 to 12 of the status report: the decisions record, the agent surfaces against it, whether
// the commitments in force reach the surfaces, the wiring of the brain commands, an unfinished
// upgrade and the integrity of the installed kit files. Each turns another reader's answer into a
// row and reads no file itself.

#include <optional>
#include <vector>

#include "engine/core/checks/surface_report.hpp"
#include "engine/core/setup/kit_journal.hpp"
#include "engine/core/setup/kit_readings.hpp"
#include "engine/core/status/intel_check.hpp"

namespace morvik::engine {

IntelCheck integrity_check(const std::optional<std::vector<LedgerFinding>>& findings, bool ledger_exists);
IntelCheck surface_check(const std::optional<SurfaceReport>& report);
IntelCheck surface_against_record(const IntelCheck& records, IntelCheck surfaces);
IntelCheck projection_check(const std::optional<CoverageVerdict>& verdict, const std::optional<SurfaceReport>& report);
IntelCheck tooling_check(const std::optional<std::vector<WiringCapability>>& capabilities);
// Row 11: an upgrade left unfinished; with the journal of an init or adoption that did not finish,
// the row is about any kit operation left unfinished, one finding per run.
IntelCheck upgrade_state_check(const PendingUpgrade& upgrade, const std::vector<KitOperationRun>& unfinished = {});
IntelCheck install_integrity_check(const std::optional<InstallHealth>& health);

// A surface finding in the form the report carries: "unknown" for an empty code, "blocking" or
// "attention", the message neutralised unless it is authority text.
SurfaceEntry surface_entry(const SurfaceFinding& finding);

}  // namespace morvik::engine
