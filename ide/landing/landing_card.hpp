#pragma once
// Landing a card's work: the `landing_land`, `landing_plan`, `landing_card_plan` and
// `landing_check` commands, the landing on the person's pre-approval, and what the card and the
// asking agent are told when a landing stops.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/landing/landing_plan.hpp"
#include "ide/landing/landing_run.hpp"

namespace morvik::ide {

class CommandRegistry;
struct LandingContext;

// One sentence about what did not land, or none when everything taken up landed: each piece of work
// that did not land as the history tells it (its helper, then why, saying the repository once), and
// work that was only looked at by its repository's name and why.
std::optional<std::string> landing_outcome_summary(
    const std::expected<std::vector<LandingResult>, std::string>& outcome);

// The session whose work `landing_outcome_summary` tells as the history does, when it tells one
// piece of work so; none otherwise. The window names that session's helper apart by it.
std::optional<std::string> landing_outcome_session(
    const std::expected<std::vector<LandingResult>, std::string>& outcome);

// Why a plan with no landable work lands nothing.
std::string landing_failure_summary(const std::vector<LandingNote>& notes);

// The card's text becomes the summary and its detail lines the paths; a "landing-stopped" event is
// written, about `session` when the summary tells that session's work (see
// `landing_outcome_session`), and the asking session told. The card stays open.
void report_landing_stop_on_card(LandingContext& landing, std::string_view card_id, std::string_view project,
                                 std::string_view summary, std::vector<std::string> paths,
                                 std::optional<std::string> session = std::nullopt);

// Refuses sessions whose work the card's landing does not cover: "there is no card {id}" or
// "Nothing landed: {session}'s work is not what this landing asked for.".
std::expected<void, std::string> check_sessions_in_card_plan(LandingContext& landing, std::string_view project,
                                                             const std::vector<std::string>& sessions,
                                                             const std::optional<std::string>& card_id);

// Lands the card's work on the words the person left with a landing grant, by itself: answers the
// card when everything landed, else puts why on it; tells the asking session either way. Blocks.
void land_on_pre_approval(LandingContext& landing, std::string_view card_id, std::string_view grant_words);

// The same on a thread of its own, which nothing joins.
void land_on_pre_approval_thread(std::shared_ptr<LandingContext> landing, std::string card_id, std::string grant_words);

// Fills landing_land, landing_plan, landing_card_plan and landing_check.
void register_landing_card_commands(CommandRegistry& commands);

}  // namespace morvik::ide
