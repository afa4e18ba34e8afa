#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {

std::shared_ptr<SessionsContext> SessionsContext::shared() const { return keep_alive ? keep_alive() : nullptr; }

std::string SessionsContext::next_session_id() { return session_id(run_id, session_counter.fetch_add(1)); }

std::string session_id(std::string_view run_id, std::uint64_t number) {
  return "s" + std::string(run_id) + "-" + std::to_string(number);
}

}  // namespace morvik::ide
