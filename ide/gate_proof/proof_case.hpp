#pragma once
// One case of the connector gate's proof: its folder (a private home for Claude Code, the gate's
// header file, the settings carrying the case's hook or permission rules, and the MCP configuration
// naming the proof's fixture server), Claude Code started offline over its stream-JSON route
// against the proof server, one user message, every permission prompt refused, and whether Claude
// Code asked about the case's tool.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.hpp"

namespace morvik::ide {

// How the gate is arranged for a case.
enum class Gate { None, Ask, Deny, Crash, Slow, Up, Down, Hang, NoCurl, Pwsh };
std::string_view gate_name(Gate gate);

// {"PreToolUse":[{"matcher":"mcp__fixture__.*","hooks":[{"type":"command","command":…,"shell":"bash",
// "onFailure":"block","timeout":30}]}]}, each key of `extra` replacing the hook's own in its place
// or added at the end.
nlohmann::ordered_json proof_hook_settings(std::string_view command, const nlohmann::ordered_json& extra);

// The case's settings object for `gate`, `tool` being the case's tool and `header_file` the gate's
// header file; written compact.
std::string proof_settings(Gate gate, std::string_view tool, std::string_view base_url,
                           std::string_view unreachable_gate_url, const std::filesystem::path& header_file);
// {"mcpServers":{"fixture":{"type":"http","url":"<base>/case/<n>/mcp"}}}
std::string proof_mcp_config(std::string_view base_url, std::uint64_t n);

// The gate header file's content: the bearer line and the content-type line.
extern const std::string_view k_proof_gate_header;

struct ProofCaseRun {
  std::filesystem::path program;
  std::vector<std::string> prefix_args;
  std::filesystem::path case_folder;
  std::string base_url;
  std::string unreachable_gate_url;
  std::uint64_t n = 0;
  std::string mode;
  std::string tool;
  Gate gate = Gate::None;
  // Past this Claude Code is stopped, with every process it started.
  std::chrono::milliseconds deadline = std::chrono::seconds(120);
};

// Claude Code's command line after the program and its prefix arguments.
std::vector<std::string> proof_case_arguments(const ProofCaseRun& run);
// What Claude Code's environment loses and gains: the names taken out of `inherited` (the
// program's own environment, "NAME=value" entries) and the variables set, in order.
struct ProofEnvironment {
  std::vector<std::string> remove;
  std::vector<std::pair<std::string, std::string>> set;
};
ProofEnvironment proof_case_environment(const ProofCaseRun& run, const std::vector<std::string>& inherited);

// Runs the case and answers whether Claude Code asked about the case's tool, or what kept it from
// running (a file of the case folder that could not be written, a Claude Code that could not be
// started or written to). Blocks until Claude Code has ended or was stopped at the deadline.
std::expected<bool, std::string> run_proof_case(const ProofCaseRun& run);

// Reads Claude Code's output until it ends, refusing every permission prompt on `input` and closing
// `input` at the "result" line that ends its work; answers whether a prompt named `tool`. A line
// that is not valid UTF-8 ends the reading. Closes both pipes.
bool watch_proof_output(std::string_view tool, platform::UniqueFd input, platform::UniqueFd output);

}  // namespace morvik::ide
