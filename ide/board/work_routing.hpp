#pragma once
// Where a work item goes, worked out from its kind and from where it was raised; never typed by
// whoever adds it. The board's add derives every new item's address here, and the start-up loader
// leaves out a stored item whose address is not the one derived now.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "ide/board/address.hpp"
#include "ide/board/work_kind.hpp"

namespace morvik::ide {

// The address for `work` raised at `raised`, or the one sentence that refuses it. No side effects.
std::expected<Address, std::string> check_work_kind(const WorkKind& work, const RaisedAt& raised);

// The raiser's project and repository, both present, or the refusal for the first one missing, in
// the words of the kind's `label` ("a screen", "engine work", …).
std::expected<std::pair<std::string, std::string>, std::string> project_and_repository(const RaisedAt& raised,
                                                                                       std::string_view label);

}  // namespace morvik::ide
