#include "ide/sessions/gate_proof.hpp"

#include <algorithm>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {
namespace {

// One word for bash: in double quotes when nothing in it means anything there, else in single
// quotes with each single quote closed, escaped and reopened.
std::string bash_word(std::string_view text) {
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
  std::string header = header_file.string();
  std::ranges::replace(header, '\\', '/');
  return "curl -s --fail -m 10 -H @" + bash_word(header) + " --data-binary @- " + bash_word(gate_address) +
         " || printf '%s' '" + std::string(k_gate_fallback_answer) + "'";
}

void record_gate_proof(std::filesystem::path data_folder, std::string version) {
  // This build has no proof run: a Claude Code that cannot be found fails, any other stays
  // unsettled (its sessions keep connectors off) until a proof is recorded.
  if (platform::resolve_program("claude", {}, platform::ProgramSearch::from_environment())) return;
  const std::filesystem::path file = data_folder / "connections" / "_proven.json";
  Proven record;
  if (auto bytes = fs::read_file(file, k_record_limit)) {
    if (auto read = deserialize_proven(*bytes)) record = std::move(*read);
  }
  if (std::ranges::find(record.failed, version) == record.failed.end()) record.failed.push_back(version);
  (void)fs::write_file_atomic(file, json::write_text(record, json::Layout::pretty) + "\n");
}

}  // namespace morvik::ide
