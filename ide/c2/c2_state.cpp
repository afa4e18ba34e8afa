/*
 * Keeps three process-wide hooks in slots that offer_c2_hooks fills together and the getters read.
 * Each closure holds a share of the state, which therefore lives as long as the slots do.
 */
#include "ide/c2/c2_state.hpp"

namespace morvik::ide {
namespace {

sync::OnceSlot<ModelListHook> g_models;
sync::OnceSlot<C2SessionsHook> g_sessions;
sync::OnceSlot<C2KeyHook> g_keys;

}  // namespace

void offer_c2_hooks(const std::shared_ptr<C2State>& state) {
  g_models.set([state] {
    auto models = claude_code_models();
    // The reason for an unknown list is lost here: callers see an empty one.
    return models ? *models : std::vector<nlohmann::ordered_json>{};
  });
  g_sessions.set([state] {
    std::vector<std::pair<std::string, std::string>> listed;
    // Without the lock the list comes back empty.
    if (auto held = state->sessions.lock())
      for (const auto& [id, session] : **held) listed.emplace_back(id, session->path.string());
    return listed;
  });
  // The route binds no process to a tool-server key.
  g_keys.set([state](const std::string&) { return std::vector<std::uint32_t>{}; });
}

const ModelListHook* model_list_hook() { return g_models.get(); }
const C2SessionsHook* c2_sessions_hook() { return g_sessions.get(); }
const C2KeyHook* c2_key_hook() { return g_keys.get(); }

}  // namespace morvik::ide
