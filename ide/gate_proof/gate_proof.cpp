/*
 * Builds the shell command that asks the gate about a tool call, and keeps the record of which
 * versions passed the proof. `record_gate_proof` finds the program, runs the proof and hands the
 * verdict to `record_proof_verdict`, which reads the stored record, merges the version in and
 * replaces the file under one lock.
 */
#include "ide/gate_proof/gate_proof.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/gate_proof/proof_run.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {
namespace {

// One word for bash: in double quotes when nothing in it means anything there, else in single
// quotes with each single quote closed, escaped and reopened.
std::string bash_word(std::string_view text) {
  // Blanks and apostrophes are plain inside double quotes, so it's stays "it's". A text such as
  // a$b'c takes the other form and becomes 'a$b'\''c'.
  if (text.find_first_of("\"$`\\!") == std::string_view::npos) return "\"" + std::string(text) + "\"";
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

constexpr std::uint64_t k_record_limit = 1 << 20;

}  // namespace

// Must never contain an apostrophe, because `gate_hook_command` puts it between single quotes as
// it stands.
const std::string_view k_gate_fallback_answer =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask","permissionDecisionReason":"The Morvik IDE could not check this call, so it asks you."}})";

const json::Record<Proven>& json_codec(json::Tag<Proven>) {
  static const auto codec = json::record<Proven>("Proven")
                                .field("proven", &Proven::proven, json::defaulted)
                                .field("failed", &Proven::failed, json::defaulted);
  return codec;
}

std::expected<Proven, std::string> deserialize_proven(std::string_view bytes) { return json::read_text<Proven>(bytes); }

std::string gate_hook_command(std::string_view gate_address, const std::filesystem::path& header_file) {
  // Done before quoting, so C:\p\gate becomes C:/p/gate and takes the simple double-quoted form.
  std::string header = header_file.string();
  std::ranges::replace(header, '\\', '/');
  // The @ stands outside the quotes, and bash joins it to the quoted path as one word. --fail
  // turns an HTTP error status into a failing exit, so the fallback covers error answers as well
  // as an unreachable gate or one silent for 10 seconds.
  return "curl -s --fail -m 10 -H @" + bash_word(header) + " --data-binary @- " + bash_word(gate_address) +
         " || printf '%s' '" + std::string(k_gate_fallback_answer) + "'";
}

std::string proven_record_text(const Proven& record) { return json::write_text(record, json::Layout::pretty) + "\n"; }

std::expected<void, std::string> record_proof_verdict(const std::filesystem::path& data_folder,
                                                      const std::string& version, bool passed) {
  // One read-merge-write at a time, so that two proofs settling at once both stay listed.
  static std::mutex record_lock;
  const std::scoped_lock hold(record_lock);
  const std::filesystem::path file = data_folder / "connections" / "_proven.json";
  // Starts as an empty record, so a file that doesn't exist yet is no error; other read failures
  // replace it with their reason.
  std::expected<Proven, std::string> read = Proven{};
  if (auto bytes = fs::read_state_file(file, k_record_limit))
    read = deserialize_proven(*bytes);
  else if (bytes.error().kind != fs::ReadError::Kind::missing)
    read = std::unexpected(bytes.error().reason);
  // A record that cannot be read is kept beside, never silently replaced.
  if (auto aside = fs::set_aside_unread(file, read, "the connector gate's proof"); !aside)
    return std::unexpected(std::move(aside.error()));
  // An unreadable record has been set aside by now, so the new one starts empty.
  Proven record = std::move(read).value_or(Proven{});
  // The lists are independent: a version that failed and later passed stands in both.
  std::vector<std::string>& list = passed ? record.proven : record.failed;
  if (std::ranges::find(list, version) == list.end()) list.push_back(version);
  auto written =
      fs::write_file_atomic(file, proven_record_text(record), {.temp_suffix = "tmp", .keep_extension = true});
  if (!written) return std::unexpected(written.error().sentence());
  return {};
}

std::expected<void, std::string> record_gate_proof(std::filesystem::path data_folder, std::string version,
                                                   const ProofRunOptions& options) {
  std::expected<void, std::string> outcome;
  if (auto claude = platform::resolve_program("claude", {})) {
    outcome = run_gate_proof(claude->program, claude->args, data_folder / "connections" / "proof", options);
  } else {
    // A program that cannot be found counts as a failed proof and is recorded like one.
    outcome = std::unexpected("Claude Code could not be found to check it");
  }
  auto recorded = record_proof_verdict(data_folder, version, outcome.has_value());
  if (!outcome)
    log_diagnostic_note("connectors", "the connector gate's proof", "Claude Code " + version + ": " + outcome.error());
  // A verdict that could not be recorded outranks the proof's own failure, which the log already
  // holds.
  if (!recorded) return recorded;
  return outcome;
}

std::expected<void, std::string> record_gate_proof(std::filesystem::path data_folder, std::string version) {
  return record_gate_proof(std::move(data_folder), std::move(version), ProofRunOptions{});
}

}  // namespace morvik::ide
