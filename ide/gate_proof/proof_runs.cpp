/*
 * Keeps one progress entry per version and moves it from running to passed or failed while a
 * detached thread runs the proof. `start` claims the version's entry under the lock and then
 * launches the thread, which writes its steps through `update` and calls the caller's `Changed`
 * once the lock is free again. The codecs give the stage and the entry their JSON form.
 */
#include "ide/gate_proof/proof_runs.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "common/json/read.hpp"
#include "common/runtime/detached_work.hpp"
#include "ide/gate_proof/gate_proof.hpp"

namespace morvik::ide {

const json::Words<ProofStage>& json_codec(json::Tag<ProofStage>) {
  static const json::Words<ProofStage> codec(
      "ProofStage", {{"running", ProofStage::running}, {"passed", ProofStage::passed}, {"failed", ProofStage::failed}});
  return codec;
}

const json::Record<ProofProgress>& json_codec(json::Tag<ProofProgress>) {
  static const auto codec = json::record<ProofProgress>("ProofProgress")
                                .field("version", &ProofProgress::version)
                                .field("stage", &ProofProgress::stage)
                                .field("at", &ProofProgress::at)
                                .field("of", &ProofProgress::of)
                                .field("reason", &ProofProgress::reason);
  return codec;
}

ProofRuns::ProofRuns(Prove prove) : prove_(std::move(prove)) {
  if (!prove_) {
    prove_ = [](std::filesystem::path data_folder, std::string version, const ProofRunOptions& options) {
      return record_gate_proof(std::move(data_folder), std::move(version), options);
    };
  }
}

ProofRuns::Start ProofRuns::start(const std::filesystem::path& data_folder, const std::string& version, bool again,
                                  Changed changed) {
  {
    // Look-up and claim share one hold of the lock, so of two callers starting the same version at
    // once the second finds it `running`. A retry resets the entry in place: it keeps its position
    // and loses the old reason.
    const std::scoped_lock hold(lock_);
    auto run = std::ranges::find(runs_, version, &ProofProgress::version);
    if (run != runs_.end()) {
      if (run->stage == ProofStage::running) return Start::running;
      if (!again) return Start::already_tried;
      *run = ProofProgress{version, ProofStage::running, 0, PROOF_CASES.size(), {}};
    } else {
      runs_.push_back(ProofProgress{version, ProofStage::running, 0, PROOF_CASES.size(), {}});
    }
  }
  const Changed tell = changed ? std::move(changed) : [] {};
  try {
    // Counted: the proof writes into the data folder, which must outlive it.
    std::thread([this, work = runtime::detached_work().hold(), data_folder, version, tell] {
      ProofRunOptions options;
      options.progress = [&](std::size_t n, std::size_t of) {
        update(version, [&](ProofProgress& p) {
          p.at = n + 1;
          p.of = of;
        });
        tell();
      };
      const auto outcome = prove_(data_folder, version, options);
      update(version, [&](ProofProgress& p) {
        p.stage = outcome ? ProofStage::passed : ProofStage::failed;
        p.reason = outcome ? std::string() : outcome.error();
      });
      tell();
    }).detach();
  } catch (const std::system_error&) {
    // The entry already says `running`; left so, it would turn away all later starts of this
    // version.
    update(version, [](ProofProgress& p) {
      p.stage = ProofStage::failed;
      p.reason = "The proof could not be started: the computer gave no thread for it.";
    });
    return Start::no_thread;
  }
  // The proof's thread may be reporting its first case by now, so `changed` must bear calls from
  // two threads at once.
  tell();
  return Start::started;
}

std::vector<ProofProgress> ProofRuns::runs() const {
  const std::scoped_lock hold(lock_);
  return runs_;
}

// Searches by version on each call, because a `push_back` for another version may move the
// entries. `change` runs under the lock, which is not recursive, so it must not call back into
// this object.
void ProofRuns::update(const std::string& version, const std::function<void(ProofProgress&)>& change) {
  const std::scoped_lock hold(lock_);
  auto run = std::ranges::find(runs_, version, &ProofProgress::version);
  if (run != runs_.end()) change(*run);
}

ProofRuns& program_proof_runs() {
  // Never destroyed: a proof's thread may end after the program's statics are gone.
  static ProofRuns* runs = new ProofRuns();
  return *runs;
}

}  // namespace morvik::ide
