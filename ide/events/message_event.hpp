#pragma once
// The `message` event: words one party sent to a session, as the project's event log keeps them.

#include <string_view>

#include "ide/inbox/delivery.hpp"
#include "ide/sessions/session_record.hpp"

namespace morvik::ide {

struct MainState;

// Records "{from} to {label}: {text}" (the text cut to its first 160 characters) for the
// receiver's project, with the payload {"from", "to", "toLabel", "text", "delivered"}. Without an
// event log nothing is recorded.
void log_message_event(MainState& main, std::string_view from, const Session& to, std::string_view text,
                       const Delivery& delivery);

}  // namespace morvik::ide
