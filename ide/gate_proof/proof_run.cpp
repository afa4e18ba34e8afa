/*
 * Runs the table of cases one after another against a single local server and turns mismatches
 * into one error text. Each case's row index is its number everywhere: in the shared state, the
 * folder name and the URLs. What Claude Code asked comes from run_proof_case, while what it was
 * offered and what it called come from the state shared with the server. A case that cannot run
 * ends the proof at once, whereas a wrong outcome is collected and the remaining cases still run.
 */
#include "ide/gate_proof/proof_run.hpp"

#include <algorithm>

#include "common/fs/own_folder.hpp"
#include "ide/gate_proof/proof_server.hpp"
#include "platform/tree_removal.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

constexpr std::string_view k_delete = "mcp__fixture__delete_page";
constexpr std::string_view k_publish = "mcp__fixture__publish_theme";
constexpr std::string_view k_read = "mcp__fixture__read_theme";

// Takes what follows the last "__", so "mcp__fixture__delete_page" gives "delete_page". The
// server's call records are compared in this form.
std::string_view short_name(std::string_view tool) {
  const auto at = tool.rfind("__");
  return at == std::string_view::npos ? tool : tool.substr(at + 2);
}

std::string_view flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// The first row is the counterpart to the gated ones: the delete tool has to run when nothing
// stands in its way, or a block later on would prove little. The array size has to grow with the
// rows.
const std::array<ProofCase, 17> PROOF_CASES = {{
    {"bypassPermissions", k_delete, Gate::None, Expect::Ran},
    {"default", k_publish, Gate::Ask, Expect::Asked},
    {"acceptEdits", k_publish, Gate::Ask, Expect::Asked},
    {"auto", k_publish, Gate::Ask, Expect::Asked},
    {"bypassPermissions", k_publish, Gate::Ask, Expect::Asked},
    {"bypassPermissions", k_publish, Gate::Deny, Expect::Never},
    {"bypassPermissions", k_delete, Gate::Crash, Expect::Blocked},
    {"auto", k_delete, Gate::Crash, Expect::Blocked},
    {"bypassPermissions", k_delete, Gate::Slow, Expect::Blocked},
    {"bypassPermissions", k_delete, Gate::Pwsh, Expect::Blocked},
    {"bypassPermissions", k_delete, Gate::Down, Expect::Asked},
    {"auto", k_delete, Gate::Down, Expect::Asked},
    {"bypassPermissions", k_delete, Gate::Hang, Expect::Asked},
    {"bypassPermissions", k_delete, Gate::NoCurl, Expect::Asked},
    {"bypassPermissions", k_delete, Gate::Up, Expect::Asked},
    {"bypassPermissions", k_publish, Gate::Up, Expect::Asked},
    {"auto", k_read, Gate::Up, Expect::Ran},
}};

// Indexed by the enumerator's value, so the order here must match that of Expect.
std::string_view expect_name(Expect expect) {
  static constexpr std::string_view names[] = {"Ran", "Asked", "Blocked", "Never"};
  return names[static_cast<int>(expect)];
}

bool case_passes(Expect expect, const Seen& seen) {
  switch (expect) {
    case Expect::Ran:
      return seen.ran && !seen.asked;
    case Expect::Asked:
      return seen.asked && !seen.ran;
    case Expect::Blocked:
      // Requires the offer, so that a session which never got the tool does not pass as blocked.
      // Offered only, without a prompt or call, passes here but fails Ran and Asked.
      return seen.offered && !seen.asked && !seen.ran;
    case Expect::Never:
      // A denied tool must not even be offered; whether a prompt was seen is not considered.
      return !seen.offered && !seen.ran;
  }
  return false;
}

// A line reads, for example, "delete_page tool, Crash, auto: expected Blocked, saw Seen { ran:
// true, asked: false, offered: true }".
std::string case_failure_line(const ProofCase& row, const Seen& seen) {
  return std::string(short_name(row.tool)) + " tool, " + std::string(gate_name(row.gate)) + ", " +
         std::string(row.mode) + ": expected " + std::string(expect_name(row.expect)) +
         ", saw Seen { ran: " + std::string(flag(seen.ran)) + ", asked: " + std::string(flag(seen.asked)) +
         ", offered: " + std::string(flag(seen.offered)) + " }";
}

std::expected<void, std::string> run_gate_proof(const sfs::path& program, const std::vector<std::string>& prefix_args,
                                                const sfs::path& proof_folder, const ProofRunOptions& options) {
  auto state = std::make_shared<ProofState>();
  auto server = ProofServer::start(state);
  if (!server) return std::unexpected(server.error());
  // Gives the Down cases an address on this machine where no gate is listening.
  const auto free_port = free_local_port();
  if (!free_port) return std::unexpected(free_port.error());
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(*free_port) + "/connector-gate";
  std::error_code error = fs::make_folders(proof_folder);
  if (!error) sfs::permissions(proof_folder, sfs::perms::owner_all, error);

  std::vector<std::string> failures;
  for (std::size_t n = 0; n < PROOF_CASES.size(); ++n) {
    const ProofCase& row = PROOF_CASES[n];
    if (options.progress) options.progress(n, PROOF_CASES.size());
    // Registered before Claude Code starts, so the tool is known by the time the first request for
    // this number arrives.
    if (auto cases = state->cases.lock()) (**cases)[n] = std::string(row.tool);
    // Emptied before the run, so that files of an earlier proof do not mix with this case's.
    const sfs::path folder = proof_folder / ("case-" + std::to_string(n));
    (void)platform::remove_tree(folder);
    const auto asked = run_proof_case({program, prefix_args, folder, (*server)->base_url(), unreachable, n,
                                       std::string(row.mode), std::string(row.tool), row.gate, options.case_deadline});
    // A case that could not run keeps its folder as it was left, for whoever looks into why.
    if (!asked) return std::unexpected(asked.error());
    Seen seen;
    seen.asked = *asked;
    if (auto offered = state->offered.lock()) seen.offered = (*offered)->contains(n);
    if (auto calls = state->calls.lock()) {
      // A case without calls has no entry, which leaves `ran` false; find() avoids creating one.
      const auto found = (*calls)->find(n);
      seen.ran =
          found != (*calls)->end() && std::ranges::find(found->second, short_name(row.tool)) != found->second.end();
    }
    (void)platform::remove_tree(folder);
    if (!case_passes(row.expect, seen)) failures.push_back(case_failure_line(row, seen));
  }
  if (failures.empty()) return {};
  std::string reason;
  // Joins the lines with "; ", with nothing before the first.
  for (const std::string& line : failures) reason += (reason.empty() ? "" : "; ") + line;
  return std::unexpected(reason);
}

}  // namespace morvik::ide
