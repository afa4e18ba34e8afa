#pragma once
// An agent's on-screen menu as a "choice" card in the person's inbox: posted when the menu shows,
// refreshed when more of it shows, withdrawn when the screen has moved on (saying whether the
// person answered in the terminal), and answered from the inbox by moving the agent's pointer and
// pressing Enter. A question that already has an open card never raises a second one.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/screens/screen_cards.hpp"
#include "ide/screens/screens_context.hpp"
#include "ide/terminal/screen_prompt.hpp"

namespace morvik::ide {

struct ScreenWatchState;

// Whether two prompt keys show the same choice: equal, or questions of which one ends the other
// and options of which each pair begins the other (a screen may cut either off). White space is
// not compared.
bool same_choice_text(std::string_view a, std::string_view b);
// The U+001F-separated pieces of a key, white space removed.
std::vector<std::string> choice_text_pieces(std::string_view text);
// The options up to the first that is not a real option (typed text: "> …", "[from …").
std::vector<std::string> real_choice_options(const std::vector<std::string>& options);
// The card's question and detail: the prompt's own when it reads as a question, else
// "{agent} is asking for approval in its terminal — open it" without a detail.
std::pair<std::string, std::optional<std::string>> choice_card_question(std::string_view agent_name,
                                                                        const ScreenPrompt& prompt);

// The last step of a look at a session's screen: posts, refreshes, withdraws or keeps the session's
// choice card for `prompt` (none: no menu on the screen). `open_card` is the session's open card.
void track_screen_choice(ScreensContext& screens, const Session& session, const std::optional<ScreenPrompt>& prompt,
                         const std::optional<ScreenCard>& open_card,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The session's open card: its first unanswered choice card, or the card the watch posted for its
// menu while that is unanswered.
std::optional<ScreenCard> open_screen_card(ScreensContext& screens, std::string_view session_id);

// The answer given from the inbox to a choice card: once the session's screen has stood still for
// 0.7 seconds (at most 5 seconds are waited), when the card's menu still stands on the session's
// screen (looked at up to 6 times, 150 ms apart), moves the pointer to option `chosen` with arrow
// keys and presses Enter once the program has read them and its screen shows the pointer there (or,
// for a program that never redraws it, 3 seconds after it read them). The card is answered with
// `words`, marked answered by the person, and the same menu kept from being offered again for 10
// seconds, only once the screen shows the question answered (within 10 seconds of the program's
// reading the keys): no question on it, another one, or the same one about something else. A start-up
// menu (a trust question, "update available…") is followed up by the watch. Fails when the card is
// not an open choice, when the menu is no longer on the screen ("Not sent: …"), when it still asks
// after the keys ("The answer was not taken: …", the card left open) or with a write's failure.
std::expected<ScreenCard, std::string> answer_screen_choice(ScreensContext& screens, std::string_view card_id,
                                                            std::size_t chosen, std::string_view words);
// The same for a card of check boxes (one with its `submit`): each option whose box is not as
// `chosen` has it is toggled with Space and seen toggled, then the entry that sends them is taken
// with Enter. A menu of one choice takes exactly one in `chosen`.
std::expected<ScreenCard, std::string> answer_screen_choices(ScreensContext& screens, std::string_view card_id,
                                                             const std::vector<std::size_t>& chosen,
                                                             std::string_view words);

// The choice just answered from the inbox, by its prompt key.
void remember_answered_choice(ScreenWatchState& state, std::string_view session_id, std::string key,
                              std::chrono::steady_clock::time_point at);

}  // namespace morvik::ide
