#pragma once
// The capture act: the one way the engine writes a person's correction into the decisions ledger.
// It admits or refuses the request, gives it the ledger's next identity, renders it, appends it in
// one guarded write under the brain lock and proves, by reading the file back, that the record is
// there and read as rendered; a write that cannot be proved is undone, or reported unresolved.

#include <concepts>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/capture/ledger_append.hpp"

namespace morvik::engine {

// The step called once, under the lock, with the act's answer, before the lock is released; and,
// when the step reads the governed records of the ledger it leaves (at `governed_at`), that instant:
// the act then derives them from the ledger with a locked record while it writes that record, and
// calls the step once they are ready.
struct AfterCapture {
  using Step = std::function<void(const CaptureOutcome& outcome, const RecordLocks& locks)>;
  AfterCapture() = default;
  template <std::invocable<const CaptureOutcome&, const RecordLocks&> F>
  AfterCapture(F step, std::optional<std::string> governed_at = std::nullopt)  // NOLINT: a step is an AfterCapture
      : step(std::move(step)), governed_at(std::move(governed_at)) {}
  void operator()(const CaptureOutcome& outcome, const RecordLocks& locks) const { step(outcome, locks); }
  explicit operator bool() const { return static_cast<bool>(step); }

  Step step;
  std::optional<std::string> governed_at;
};

// Test seams: run right after the record's write, and right before an undo; whether the ledger is
// read as it stands before the record is appended (as it is when an append could change how its
// lines read) instead of once with the record; and told, once the ledger is read, which it was.
struct CaptureFaults {
  std::function<void(const LedgerPlace&)> after_write;
  std::function<void(const LedgerPlace&)> before_undo;
  bool read_whole = false;
  std::function<void(bool whole)> after_read;
};

CaptureOutcome capture_act(const std::filesystem::path& repository, const CorrectionInput& input,
                           const LockTiming& timing, const AfterCapture& after = {}, const CaptureFaults& faults = {});

}  // namespace morvik::engine
