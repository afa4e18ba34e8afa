#pragma once
// Wiring and refreshing the agent surfaces. The planner decides, for every surface in scope, what a
// run will do to it and records that as one row of a governed operation, writing nothing: a
// preview and an apply are judged by the same steps. The applier carries the plan out under one
// hold of the brain lock: each authorised surface through the governed write, each written block
// read back for its digest, then the install stamp, which records the digests, the dedicated files
// this install wrote whole and the person's opt-outs. A surface is never written when its record
// cannot be.

#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/surfaces/surface_custody.hpp"
#include "engine/core/writes/governed_operation.hpp"
#include "engine/core/writes/record_lock.hpp"
#include "engine/core/writes/stamp_write.hpp"

namespace morvik::engine {

// What the person asked of a run: tools to opt out of and back into, by canonical id.
struct AdoptRequest {
  std::vector<std::string> exclude, include;
  std::vector<std::string> requested_exclude, requested_include;  // as typed
  std::vector<std::string> duplicates;
  std::vector<nlohmann::json> refusals;  // each with "flag", "value", "state", "problem", "suggestion"
  std::string mode = "apply";            // or "preview"
  bool refresh_only = false;             // a capture's refresh: adoption is never decided
};

struct SurfacePlanEntry {
  std::string action;
  SurfaceCustody read;
  std::optional<std::string> refused_reason, preserved_reason;
  const SurfaceRow* row = nullptr;
  std::string path;
  std::optional<std::string> lifecycle;
  bool present = false, excluded = false, file_exists = false, declared = true;
  // Its block is what this install writes now, but the stamp holds no digest for it yet.
  bool unrecorded_current = false;
};

struct RefreshPlan {
  std::vector<SurfacePlanEntry> entries;
  governed::Ledger ledger;
  StampPatch consent_patch;
  std::optional<bool> stamp_writable;
  std::vector<std::pair<std::string, std::string>> expected_digests;
  // The managed block the surfaces were planned against, once it was rendered; the writes carry it.
  std::optional<std::string> block;
};

// The plan for `repository` at the instant `now`; a preview's operation is closed, an apply's stays
// open. The error is the operation's own consistency failure.
std::expected<RefreshPlan, std::string> plan_surface_refresh(const std::filesystem::path& repository,
                                                             const AdoptRequest& request, const std::string& now,
                                                             std::string_view output);

// The lifecycle state of a surface as read: "absent", "present-unwired", "wired", "wired-stale",
// "wired-diverged", "wired-unknown", "wired-ineligible", "removed", "unreadable" or "out-of-bounds".
std::string block_state(const SurfaceCustody& read, std::string_view ownership, const std::filesystem::path& repository,
                        std::string_view path, const JsValue* stamp, const std::string& now);

// Nothing when a write at `destination` stays inside `repository`, else why it would not.
std::optional<std::string> check_contained_write(const std::filesystem::path& destination,
                                                 const std::filesystem::path& repository);

struct SurfaceRefresh {
  governed::Ledger ledger;
  governed::OperationOutcome outcome;
  std::vector<std::string> preserved;   // blocks the person provably edited
  std::vector<std::string> unrecorded;  // blocks whose writer was never recorded
  std::vector<SurfacePlanEntry> entries;
  std::vector<std::string> will_write, skipped, preserving;
  std::optional<bool> stamp_writable;
  // What `done` answered for a run that went to its end: why it is still unfinished.
  std::optional<std::string> unfinished;
};

// What the caller does while the brain lock is held for a run that may write: `taken` once it is
// held, before anything is written, and `done` on the way out, before it is let go (a journal of
// the run kept by the run alone), unless the run stopped with an error after it began writing: it
// may then have changed files without finishing. `taken` may answer why the run must not go on;
// the run is then refused before it writes anything, and `done` is not called. Neither is called
// for a run refused before it holds the lock. `done` may answer why the run, though it went to its
// end, is still unfinished; that comes back in the result's `unfinished`.
struct WhileHeld {
  std::function<std::optional<std::string>()> taken;
  std::function<std::optional<std::string>()> done;
};

// Carries a plan out. With `held`, the caller already holds the brain lock; otherwise the lock is
// taken (15 s at most) and released on every way out. A busy lock is the request refusal
// "write-in-progress", a refusal `taken` answers the request refusal "journal-unwritable". The
// error is the operation's own bookkeeping failure.
std::expected<SurfaceRefresh, std::string> apply_surface_wiring(const std::filesystem::path& repository,
                                                                const AdoptRequest& request, const std::string& now,
                                                                std::string_view output, const RecordLocks* held,
                                                                const WhileHeld& while_held = {});

// A capture's refresh: every block this install wrote is brought up to date and nothing new is
// wired. Runs only under the held brain lock.
std::expected<SurfaceRefresh, std::string> refresh_surfaces(const std::filesystem::path& repository,
                                                            std::string_view instant, bool refresh_only,
                                                            const RecordLocks& held);

// "the managed block is not readable in the written file" when `bytes` hold no governing region.
std::optional<std::string> surface_postcondition(std::string_view bytes);

}  // namespace morvik::engine
