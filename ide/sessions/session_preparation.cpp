#include "ide/sessions/session_preparation.hpp"

namespace morvik::ide {

std::expected<std::optional<PreparedSessionFiles>, std::string> prepare_session(const ToolServerRecord&,
                                                                               const Session&) {
  return std::nullopt;
}

}  // namespace morvik::ide
