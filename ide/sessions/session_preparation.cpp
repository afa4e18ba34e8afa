#include "ide/sessions/session_preparation.hpp"

#include <system_error>

#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {

std::expected<std::optional<PreparedSessionFiles>, std::string> prepare_session(const ToolServerRecord& endpoint,
                                                                                const Session&) {
  // The folder of the per-session files is there before any session starts, with or without
  // connectors.
  // It is to hold the sessions' keys for their hooks: only the person's own account may look in.
  std::error_code ec;
  std::filesystem::create_directories(endpoint.sessions_folder, ec);
  if (!ec)
    std::filesystem::permissions(endpoint.sessions_folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  if (ec) {
    return std::unexpected("could not create " + text::lossy_utf8(endpoint.sessions_folder.native()) + " (" +
                           text::os_error_text(ec) + ")");
  }
  return std::nullopt;
}

}  // namespace morvik::ide
