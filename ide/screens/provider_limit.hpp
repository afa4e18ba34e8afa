#pragma once
// Usage-limit and sign-in notices on an agent's screen. An agent that used up its plan, or wants
// the person to sign in again, prints a notice and waits: each look at its screen turns that into a
// usage-limit mark (the interface hears `provider-limit` when it is new or changed), a "waiting"
// card that says why the session stands still (answered again once the notice is gone), and a note
// of the limit screen per agent account. The look ends with the session's on-screen choices.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/screens/screens_context.hpp"
#include "ide/terminal/screen_watch_state.hpp"

namespace morvik::ide {

// One look at the session's screen (the terminal watch runs it). Errors of the inbox are dropped;
// the next look tries again.
void review_session_screen(ScreensContext& screens, std::string_view session_id,
                           std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The screen's lines cleaned of box edges, bullet marks and prompt marks at their start (’ as '),
// empty ones left out.
std::vector<std::string> clean_screen_lines(std::string_view text);
// The text after `marker` (ASCII letters compared without case) up to a full stop that ends the
// text or is followed by white space, trimmed; none when absent or empty.
std::optional<std::string> reset_time_after(std::string_view text, std::string_view marker);
// The usage limit one agent's screen shows, by that agent's own words (none for a shell).
std::optional<LimitMark> read_limit_mark(AgentKind agent, std::string_view screen_text);
// The line of general limit words ("usage limit", "limit reached", … with "reset", "try again",
// "upgrade" or "switch") among the last 12 non-empty lines, box edges removed, case kept.
std::optional<std::string> limit_words_line(std::string_view screen_text);

// The `provider-limit` payload: `session`, `provider` and, when known, `resetsAt`.
std::string provider_limit_json(const ProviderLimit& limit);

}  // namespace morvik::ide
