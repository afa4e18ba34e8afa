#pragma once
// The step-away's settings as the interface changes them while the person is away: how questions
// reach them, the leave they give agents and take back, and the record as it stands.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/continuity/morning_brief.hpp"
#include "ide/inbox/away.hpp"

namespace morvik::ide {

class CommandRegistry;
class CommandContext;

// The person's name as the data folder keeps it, for the history that stepping away and back
// writes; filled by the program's start-up.
using PersonNameOf = std::function<std::string(const std::filesystem::path& data_folder)>;

// What the morning brief asks of features above it, filled by the program's start-up: the ids of
// the helpers held now, the tested board work changed since a time, and the check run a "checks"
// event recorded. A hook left empty gives nothing.
struct BriefHooks {
  std::function<std::vector<std::string>(CommandContext& ctx)> held;
  std::function<std::vector<BuiltEntry>(CommandContext& ctx, std::uint64_t since)> built;
  std::function<std::optional<RecordedCheck>(const Event& event)> check_run;
};

// Sets how questions reach the person. Fails with "Step away first." when they are not away.
std::expected<away::Away, std::string> set_away_reach(const std::filesystem::path& data_folder, away::AwayReach reach);

// Adds leave of `kind` for `project` (one card, or the whole project) given at `now`, with words
// that say it as the person would. The same leave held already is kept as it was, not doubled.
// Fails with "Step away first." when the person is not away.
std::expected<away::Away, std::string> give_away_grant(const std::filesystem::path& data_folder, away::GrantKind kind,
                                                       std::string_view project, std::optional<std::string_view> card,
                                                       std::uint64_t now);

// Takes back every grant of `kind` for `project` limited to exactly `card` (or to none), also after
// the person came back; writes the record even when nothing matched. Fails with "There is no
// step-away to change." when they never stepped away.
std::expected<away::Away, std::string> withdraw_away_grant(const std::filesystem::path& data_folder,
                                                           away::GrantKind kind, std::string_view project,
                                                           std::optional<std::string_view> card);

// Every one of them fails with "the step-away is unavailable" once the away lock is poisoned, and
// with the writer's sentence when the record cannot be kept.

// Fills away_step and away_back (see step_away.hpp), away_before (before_you_go.hpp), away_brief
// (morning_brief.hpp), away_get, away_reach, away_grant and away_withdraw.
void register_away_commands(CommandRegistry& commands, PersonNameOf person_name, BriefHooks hooks = {});

}  // namespace morvik::ide
