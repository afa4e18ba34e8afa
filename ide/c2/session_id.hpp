#pragma once
// How the id of every session of the structured route begins, which no terminal session's id does:
// what such a session raised (an inbox card, say) is known by it after the session is gone.

#include <string_view>

namespace morvik::ide {

inline constexpr std::string_view k_structured_session_prefix = "c2-";
inline bool is_structured_session_id(std::string_view id) { return id.starts_with(k_structured_session_prefix); }

}  // namespace morvik::ide
