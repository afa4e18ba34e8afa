// list_accounts: the person's agent accounts by label, and which one each vendor uses by default.
#include "ide/accounts/accounts_store.hpp"
#include "ide/mcp/tool_bodies.hpp"

namespace morvik::ide::tool_bodies {

// Builds a heading, one line per account and a closing line from a single snapshot of the store.
// With no store attached it answers with the heading and closing line alone.
Answer list_accounts(const ToolCallContext& call) {
  const auto accounts = call.state<AccountsStore>();
  const AccountsFile file = accounts ? accounts->snapshot() : AccountsFile{};
  std::string answer = "The person's accounts (labels only; the IDE holds no keys):";
  for (const Account& account : file.accounts) {
    answer +=
        "\n- " + std::string(vendor_name(account.vendor)) + " \u00b7 " + account.label + " (id " + account.id + ")";
    if (account.who) answer += ", signed in as " + *account.who;
    if (account.plan) answer += ", plan " + *account.plan;
    // Defaults map a vendor to an account id, so with two claude accounts and claude set to a2,
    // only a2 gets the suffix.
    const auto chosen = file.everywhere.find(account.vendor);
    if (chosen != file.everywhere.end() && chosen->second == account.id) answer += ", used everywhere by default";
  }
  return answer + "\nWhen an account reaches its limit, its agents wait until it refills. Signing in is theirs alone.";
}

}  // namespace morvik::ide::tool_bodies
