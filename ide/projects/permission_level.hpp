#pragma once
// A project's permission level, from the most careful to the freest: "everyStep", "whenItMatters",
// "withinBudget", "dontAsk". Words without content; letter case counts.

#include "common/json/fwd.hpp"

namespace morvik::ide {

enum class PermissionLevel { every_step, when_it_matters, within_budget, dont_ask };

// Another word fails with "unknown variant `WORD`, expected one of `everyStep`, `whenItMatters`,
// `withinBudget`, `dontAsk`".
const json::Words<PermissionLevel>& json_codec(json::Tag<PermissionLevel>);

}  // namespace morvik::ide
