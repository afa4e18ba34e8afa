#pragma once
// The proofs of the connector gate this run of the program has started, and how far each has come:
// running (at which case), passed, or failed with the proof's own reason. The record file says
// which versions passed and failed; only this says why one failed, and while one runs.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/gate_proof/proof_run.hpp"

namespace morvik::ide {

// The event the windows are sent when a proof starts, moves on to its next case or ends.
inline constexpr std::string_view k_claude_proof_changed = "claude-proof-changed";

enum class ProofStage { running, passed, failed };

struct ProofProgress {
  std::string version;
  ProofStage stage = ProofStage::running;
  std::size_t at = 0;  // while running: the case under way, from 1
  std::size_t of = 0;  // the number of cases
  std::string reason;  // when failed: the proof's sentence
  bool operator==(const ProofProgress&) const = default;
};
const json::Words<ProofStage>& json_codec(json::Tag<ProofStage>);
const json::Record<ProofProgress>& json_codec(json::Tag<ProofProgress>);

class ProofRuns {
 public:
  // Told after every change of a run: its start, each case, its end.
  using Changed = std::function<void()>;
  // Runs one proof and settles its version: `record_gate_proof` unless a test gives another.
  using Prove =
      std::function<std::expected<void, std::string>(std::filesystem::path, std::string, const ProofRunOptions&)>;

  explicit ProofRuns(Prove prove = {});

  enum class Start { started, running, already_tried, no_thread };
  // Starts the proof of `version` on a detached thread of its own. `again` false: only when no
  // proof of it was started in this run; true (the person asked): unless one is running now.
  Start start(const std::filesystem::path& data_folder, const std::string& version, bool again, Changed changed = {});

  // Every proof started in this run, in the order they were first started.
  std::vector<ProofProgress> runs() const;

 private:
  void update(const std::string& version, const std::function<void(ProofProgress&)>& change);

  Prove prove_;
  mutable std::mutex lock_;
  std::vector<ProofProgress> runs_;
};

// The program's one.
ProofRuns& program_proof_runs();

}  // namespace morvik::ide
