#pragma once
// Why a session's work cannot be merged into the person's checkout, said in the person's terms and
// naming the files: a conflict with what the checkout holds now, or lines the person changed
// while the project's orchestrator was set aside. Nothing here touches the checkout.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/git/merge_tree.hpp"

namespace morvik::ide {

struct LandingContext;

// The sentence that refuses merging `branch` into the checkout at `checkout`, or none when nothing
// stands in the way. Never fails: a git failure reads as no conflict.
std::optional<std::string> explain_merge_refusal(const LandingContext& landing, std::string_view project,
                                                 std::string_view session, std::string_view label,
                                                 const std::filesystem::path& checkout, std::string_view branch);

}  // namespace morvik::ide
