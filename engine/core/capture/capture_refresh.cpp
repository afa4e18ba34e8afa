/*
 * Builds the step that runs once a capture has been written, and fills the caller's answer slot
 * with what it found. For a locked record the step refreshes the surfaces under the locks it is
 * handed, turns the resulting rows into a report, then reads the governed records again and works
 * out whether the new id falls within the rendered bound. A refresh that cannot run is reported in
 * the slot, with no presence measured. The bound arithmetic stands apart as a pure function, so it
 * can be tested without a repository.
 */
#include "engine/core/capture/capture_refresh.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/ledger/governed_records.hpp"
#include "engine/core/surfaces/surface_refresh.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

// The commitments in force at `instant`, newest first, and the bound the surfaces render them under:
// both from the one governed-record reader the blocks are rendered from, so the capture reports the
// presence the agents are actually shown.
struct InForce {
  std::vector<std::string> ids;
  std::optional<double> limit;
};
InForce governed_in_force(const fs::path& repository, const std::string& instant) {
  const auto held = ledger::read_governed_records(repository, instant);
  const ledger::GovernedRecords& records = *held;
  InForce out;
  // The ids are copied out because the records belong to `held`, which ends with this function.
  for (const ledger::RecordFields* r : records.commitments) out.ids.emplace_back(r->id);
  if (records.presence_limit) out.limit = *records.presence_limit;
  return out;
}

// Appends to `wired` and `refreshed` without clearing them, so they should arrive empty. A surface
// counts as wired unless its action is "not-adopted", even when its own write was refused;
// `refreshed` takes only those written.
nlohmann::json refresh_report(const SurfaceRefresh& r, std::vector<std::string>& wired,
                              std::vector<std::string>& refreshed) {
  nlohmann::json not_refreshed = nlohmann::json::array();
  for (const governed::LedgerRow& row : r.ledger.rows) {
    if (row.kind == "surface" && row.action != "not-adopted") wired.push_back(row.target);
    if (row.kind == "surface" && row.verdict == "written") refreshed.push_back(row.target);
    // Rows of every kind are considered here, not only surfaces. A row with no verdict equals none
    // of these words, so the dereference below always has a value.
    if (row.verdict == "refused" || row.verdict == "failed" || row.verdict == "unresolved") {
      not_refreshed.push_back({{"target", row.target},
                               {"verdict", *row.verdict},
                               {"reason", row.reason ? nlohmann::json(*row.reason) : nlohmann::json()}});
    }
  }
  nlohmann::json refused = nlohmann::json::array();
  for (const nlohmann::json& refusal : r.ledger.request_refusals) {
    // A refusal without a reason still adds a null, keeping one entry per refusal.
    refused.push_back(refusal.is_object() && refusal.contains("reason") ? refusal["reason"] : nlohmann::json());
  }
  return {{"outcome", r.outcome.state},
          {"complete", r.outcome.complete},
          {"wired", wired},
          {"refreshed", refreshed},
          {"notRefreshed", not_refreshed},
          {"preserved", r.preserved},
          {"unrecorded", r.unrecorded},
          {"refused", refused},
          {"operation", governed::machine_projection(r.ledger, r.outcome)}};
}

}  // namespace

Presence presence_of(const std::string& id, const std::vector<std::string>& in_force, std::optional<double> limit) {
  const std::size_t n = in_force.size();
  // A missing, non-finite, fractional, zero or negative limit means no bound: all `n` commitments
  // count as carried.
  const bool whole = limit && std::isfinite(*limit) && *limit > 0 && *limit == std::floor(*limit);
  // The cap keeps the conversion to an integer in range for a huge limit. The bound may still
  // exceed `n`, hence the `min(bound, n)` below.
  const std::size_t bound = whole ? static_cast<std::size_t>(std::min(*limit, 1e18)) : n;
  Presence p;
  const bool this_in_force = std::find(in_force.begin(), in_force.end(), id) != in_force.end();
  p.this_carried = std::find(in_force.begin(), in_force.begin() + static_cast<std::ptrdiff_t>(std::min(bound, n)),
                             id) != in_force.begin() + static_cast<std::ptrdiff_t>(std::min(bound, n));
  // True when some commitments fall out and this one is in force, even if it is itself carried.
  // With five ids and a limit of 3, the newest is both carried and over the bound, while the
  // fourth is over the bound and not carried.
  p.over_bound = bound < n && this_in_force;
  std::vector<std::string> omitted;
  if (bound < n) omitted.assign(in_force.begin() + static_cast<std::ptrdiff_t>(bound), in_force.end());
  p.report = {{"presenceLimit", whole ? nlohmann::json(bound) : nlohmann::json(n)},
              {"inForce", n},
              {"thisInForce", this_in_force},
              {"thisCarried", p.this_carried},
              {"overBound", p.over_bound},
              {"omitted", omitted.size()},
              {"omittedIds", omitted}};
  return p;
}

AfterCapture capture_refresh(CaptureAnswerSlot& slot, fs::path repository, std::string instant) {
  // Copied first, because the lambda's capture moves `instant` away.
  std::string governed_at = instant;
  // The slot is held by reference, so it must outlive the returned step; the repository and
  // instant are owned by the step.
  const auto step = [&slot, repository = std::move(repository), instant = std::move(instant)](
                        const CaptureOutcome& outcome, const RecordLocks& held) {
    if (!outcome.ok || !outcome.id || !outcome.record || outcome.record->status != "locked") return;
    const auto refresh = refresh_surfaces(repository, instant, true, held);
    if (!refresh) {
      // Same keys as a successful report plus `error`, so a reader finds the lists in either case.
      // `this_carried` and `over_bound` stay unset.
      slot.refresh = nlohmann::json{{"outcome", "failed"},
                                    {"complete", false},
                                    {"wired", nlohmann::json::array()},
                                    {"refreshed", nlohmann::json::array()},
                                    {"notRefreshed", nlohmann::json::array()},
                                    {"preserved", nlohmann::json::array()},
                                    {"unrecorded", nlohmann::json::array()},
                                    {"refused", nlohmann::json::array()},
                                    {"error", refresh.error()},
                                    {"operation", nullptr}};
      slot.wired.clear();
      slot.refreshed.clear();
      slot.complete = false;
      slot.presence = nlohmann::json::object();
      return;
    }
    slot.refresh = refresh_report(*refresh, slot.wired, slot.refreshed);
    // Read after the capture was written, so the new commitment is already among those counted.
    const InForce in_force = governed_in_force(repository, instant);
    const Presence presence = presence_of(*outcome.id, in_force.ids, in_force.limit);
    slot.presence = presence.report;
    slot.this_carried = presence.this_carried;
    slot.over_bound = presence.over_bound;
    slot.complete = refresh->outcome.complete;
  };
  // The refresh and the presence read the governed records at the request's instant.
  return AfterCapture(step, std::move(governed_at));
}

}  // namespace morvik::engine
