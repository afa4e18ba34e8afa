#pragma once
// The two callbacks the program offers whoever holds the structured route (start-up makes them): a
// session's recent activity, and words delivered to a session as from "the loop", answered as the
// typist's outcome word ("sent", "queued", "unconfirmed") or its sentence. Both answer none for an
// unknown session or once the program's state is gone.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide {

struct SessionActivity;

using SessionActivityCallback = std::function<std::optional<SessionActivity>(std::string_view session_id)>;
using DeliverAsLoopCallback = std::function<std::optional<std::expected<std::string, std::string>>(
    std::string_view session_id, std::string_view words)>;

}  // namespace morvik::ide
