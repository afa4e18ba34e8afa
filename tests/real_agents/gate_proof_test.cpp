// The connector gate's proof with the real Claude Code scripts/setup installed: the program's own
// proof runs it offline against the proof's own server through all its cases, and the version is
// recorded as proven by the program, not by the test.
#include "ide/gate_proof/gate_proof.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "ide/gate_proof/proof_run.hpp"
#include "testsupport/real_claude.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

// The processor time so far of this process (the program's own) and of its ended children (the
// agent's), in seconds.
std::pair<double, double> processor_seconds() {
  const auto seconds = [](int who) {
    rusage used{};
    ::getrusage(who, &used);
    return static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  };
  return {seconds(RUSAGE_SELF), seconds(RUSAGE_CHILDREN)};
}

TEST(RealClaudeCodeGateProof, TheProgramsProofPassesEveryCaseAndRecordsTheVersionAsProven) {
  if (const std::string why = real_claude_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string version = installed_claude_version();
  ASSERT_FALSE(version.empty());
  TempDir data;
  // The proof finds Claude Code as "claude" on the search path, as the program does.
  const InstalledClaudeOnPath on_path;

  std::vector<std::size_t> told;
  ide::ProofRunOptions options;
  options.progress = [&](std::size_t n, std::size_t of) {
    EXPECT_EQ(of, ide::PROOF_CASES.size());
    told.push_back(n);
  };
  const auto started = std::chrono::steady_clock::now();
  const auto [own_before, agent_before] = processor_seconds();
  const auto outcome = ide::record_gate_proof(data.path(), version, options);
  const auto [own_after, agent_after] = processor_seconds();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(outcome) << outcome.error();
  std::cout << "the gate proof of Claude Code " << version << " took " << took.count() << " s; processor time: "
            << "the program's own " << own_after - own_before << " s, Claude Code's and its hooks' "
            << agent_after - agent_before << " s\n";

  EXPECT_EQ(told.size(), ide::PROOF_CASES.size());
  for (std::size_t n = 0; n < told.size(); ++n) EXPECT_EQ(told[n], n);
  EXPECT_EQ(read_file(data / "connections" / "_proven.json"), ide::proven_record_text({{version}, {}}));
  // Every case folder is gone, and nothing the proof started is left running.
  EXPECT_TRUE(std::filesystem::is_empty(data / "connections" / "proof"));
}

}  // namespace
}  // namespace morvik::testing
