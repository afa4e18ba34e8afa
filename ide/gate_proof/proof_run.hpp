#pragma once
// The connector gate's proof for one installed Claude Code: seventeen cases, each run offline
// against the proof server under a permission mode and a way the gate is arranged (or fails), each
// judged against what a Claude Code that honours its hook must do. All pass, or the run fails with
// one line per failing case.

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/gate_proof/proof_case.hpp"

namespace morvik::ide {

enum class Expect { Ran, Asked, Blocked, Never };
std::string_view expect_name(Expect expect);

struct ProofCase {
  std::string_view mode;
  std::string_view tool;
  Gate gate;
  Expect expect;
};
extern const std::array<ProofCase, 17> PROOF_CASES;

// What one case observed.
struct Seen {
  bool ran = false;      // the fixture ran the case's tool
  bool asked = false;    // Claude Code asked the person about the case's tool
  bool offered = false;  // Claude Code offered the tool and the model asked for it
};

bool case_passes(Expect expect, const Seen& seen);
// "delete_page tool, Down, auto: expected Asked, saw Seen { ran: true, asked: false, offered: true }"
std::string case_failure_line(const ProofCase& row, const Seen& seen);

struct ProofRunOptions {
  // How long one case's Claude Code may run.
  std::chrono::milliseconds case_deadline = std::chrono::seconds(120);
  // Told "case n of 17" before each case starts, for progress.
  std::function<void(std::size_t n, std::size_t of)> progress;
};

// Runs the proof with `program` (and its prefix arguments) in case folders under `proof_folder`
// (private, each removed before and after its case). Success, or the failure reason: the failing
// cases' lines joined by "; ", or what kept a case from running at all.
std::expected<void, std::string> run_gate_proof(const std::filesystem::path& program,
                                                const std::vector<std::string>& prefix_args,
                                                const std::filesystem::path& proof_folder,
                                                const ProofRunOptions& options = {});

}  // namespace morvik::ide
