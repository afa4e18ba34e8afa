#pragma once
// How much of each agent account's plan is used, in the words of the agent's own program and with
// the time they were said; nothing is estimated. Two sources: Codex's own record of its rate limits
// in its session logs, and the last usage-limit line the screen watcher saw for the account.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/json/value.hpp"
#include "ide/accounts/account.hpp"
#include "ide/accounts/accounts_store.hpp"

namespace morvik::ide {

struct UsageReading {
  std::string account;
  std::string vendor;  // "claude" or "codex"
  std::string name;    // "Codex · Work"
  std::optional<std::string> says;
  std::optional<std::string> from;
  std::optional<std::uint64_t> at;
  bool operator==(const UsageReading&) const = default;
};

struct CodexRecord {
  std::string words;
  std::uint64_t at = 0;
};

// A UTC "YYYY-MM-DDTHH:MM:SS[.fff][Z|+hh:mm]" in Unix seconds, or none when it does not read or
// lies before 1970.
std::optional<std::uint64_t> timestamp_seconds(std::string_view text);

// "5-hour window: 42% used, resets 1 h 5 min after this was said; 1-week window: 10.5% used", from
// the windows object of one rate-limit record said at `said_at`; empty when no window has a share.
std::string describe_rate_windows(const json::Value& windows, std::uint64_t said_at);

// The newest rate-limit record in the Codex home's session logs (sessions/, four levels down,
// *.jsonl, newest file first, last line first), or none.
std::optional<CodexRecord> codex_usage_record(const std::filesystem::path& codex_home);

// Codex's home for an account: its folder, else CODEX_HOME, else .codex in USERPROFILE or HOME.
std::optional<std::filesystem::path> codex_home_of(const Account& account);

// One reading per Claude Code or Codex account, in the accounts' order. The newer of the Codex
// record and the screen's line wins; a tie goes to the Codex record.
std::vector<UsageReading> usage_readings(const std::vector<Account>& accounts,
                                         const std::map<std::string, LimitNotice, std::less<>>& screen);

// The same over the store's accounts and the screens' notices. Never fails.
std::vector<UsageReading> accounts_usage_readings(const AccountsStore& store);

// The readings as agents and the before-you-go sheet are told them: a heading, then one line per
// reading, "- {name} (id {id}): {says} — {from}", or "unknown" when its app has said nothing.
std::string plan_usage_text(const std::vector<UsageReading>& readings);

const json::Record<UsageReading>& json_codec(json::Tag<UsageReading>);

}  // namespace morvik::ide
