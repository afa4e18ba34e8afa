/*
 * Merges the installed Claude Code version, the proof record and this run's proofs into one list
 * of lines, and offers it through two commands. Both commands fetch the shared context and answer
 * with a freshly built view; `prove` first starts a proof, whose callback emits a change event.
 * The merge goes through `line_of`, which keeps a version on one line whichever source names it.
 */
#include "ide/connections/proof_commands.hpp"

#include <algorithm>

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/sessions/claude_version.hpp"
#include "ide/sessions/proof_status.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

using json::optional;

constexpr std::string_view k_proof_state_unavailable = "the program's state is unavailable";
constexpr std::string_view k_not_installed =
    "Claude Code was not found on this computer, so there is nothing to prove.";

// The line of `version` in the view, made when it is not there yet.
ProofLine& line_of(std::vector<ProofLine>& lines, const std::string& version) {
  // Equal texts match, and so do two texts that parse to the same number. The check on `number`
  // matters: without it, two different texts that do not parse would both give nothing and count
  // as the same version.
  const auto number = parse_claude_version(version);
  auto found = std::ranges::find_if(lines, [&](const ProofLine& line) {
    return line.version == version || (number && parse_claude_version(line.version) == number);
  });
  if (found != lines.end()) return *found;
  // Growing the vector can move its lines, so a reference from an earlier call must not be used
  // after this one.
  lines.push_back(ProofLine{version, false, "unproven", 0, 0, std::nullopt});
  return lines.back();
}

std::expected<ClaudeProofsView, std::string> view_now(const ConnectionsContext& context) {
  return claude_proofs_view(claude_code_version(), proof_record(context.data_folder), program_proof_runs().runs());
}

std::expected<ClaudeProofsView, std::string> proofs(CommandContext& ctx) {
  auto context = ctx.state<ConnectionsContext>();
  if (!context) return std::unexpected(std::string(k_proof_state_unavailable));
  return view_now(*context);
}

std::expected<ClaudeProofsView, std::string> prove(CommandContext& ctx) {
  auto context = ctx.state<ConnectionsContext>();
  if (!context) return std::unexpected(std::string(k_proof_state_unavailable));
  const auto installed = claude_code_version();
  if (!installed) return std::unexpected(std::string(k_not_installed));
  const std::string word(claude_version_word(*installed));
  (void)program_proof_runs().start(context->data_folder, word, true, [emitter = context->emitter] {
    // The emitter is captured by value because the callback can run after the command has
    // returned.
    if (emitter) emitter->emit(k_claude_proof_changed);
  });
  // The result of the start is dropped on purpose: when a proof of this version is already under
  // way, the view shows it just the same.
  return view_now(*context);
}

}  // namespace

const json::Record<ProofLine>& json_codec(json::Tag<ProofLine>) {
  static const auto codec = json::record<ProofLine>("ProofLine")
                                .field("version", &ProofLine::version)
                                .field("installed", &ProofLine::installed)
                                .field("state", &ProofLine::state)
                                .field("at", &ProofLine::at)
                                .field("of", &ProofLine::of)
                                .field("reason", &ProofLine::reason, optional);
  return codec;
}

const json::Record<ClaudeProofsView>& json_codec(json::Tag<ClaudeProofsView>) {
  static const auto codec = json::record<ClaudeProofsView>("ClaudeProofsView")
                                .field("installed", &ClaudeProofsView::installed, optional)
                                .field("versions", &ClaudeProofsView::versions);
  return codec;
}

ClaudeProofsView claude_proofs_view(const std::optional<std::string>& installed, const Proven& record,
                                    const std::vector<ProofProgress>& runs) {
  // Lines stand in the order in which versions are first met, so the installed one has to be added
  // before the record and the runs to come out at the front.
  ClaudeProofsView view{installed, {}};
  if (installed && !claude_version_word(*installed).empty())
    line_of(view.versions, std::string(claude_version_word(*installed))).installed = true;
  // The record first, a later pass winning over an earlier failure; then what this run saw.
  for (const std::string& version : record.failed) line_of(view.versions, version).state = "failed";
  for (const std::string& version : record.proven) line_of(view.versions, version).state = "proven";
  // A run overwrites what the record said: with 2.1.300 recorded as failed and a run at case 4 of
  // 17, the line becomes "running", 4, 17. The reason is cleared unless this run failed.
  for (const ProofProgress& run : runs) {
    ProofLine& line = line_of(view.versions, run.version);
    line.state = run.stage == ProofStage::running ? "running" : run.stage == ProofStage::passed ? "proven" : "failed";
    line.at = run.at;
    line.of = run.of;
    line.reason = run.stage == ProofStage::failed ? std::optional(run.reason) : std::nullopt;
  }
  return view;
}

void register_proof_commands(CommandRegistry& commands) {
  const CommandOptions blocking{.work = Work::blocking};
  commands.add("claude_proofs", proofs, blocking);
  commands.add("claude_prove", prove, blocking);
}

}  // namespace morvik::ide
