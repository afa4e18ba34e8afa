/*
 * Sends named events to the windows and then to native listeners, with every send ending in
 * emit_json. The notifiers and notify functions choose names and build payloads on top of it. A
 * process-wide slot, guarded by its own mutex, lets send_provider_limit reach the emitter without
 * being handed one.
 */
#include "ide/state/events.hpp"

#include <nlohmann/json.hpp>

#include "ide/shell/bridge.hpp"

namespace morvik::ide {

using Json = nlohmann::ordered_json;

bool Emitter::emit(std::string_view name) { return emit_json(name, "null"); }

bool Emitter::emit(std::string_view name, const Json& payload) {
  // Checked before the payload is written out, so a bad name costs no serialising; emit_json
  // checks again because it can be called directly.
  if (!shell::is_valid_event_name(name)) return false;
  std::string text;
  try {
    text = payload.dump();
  } catch (const Json::exception&) {
    return false;
  }
  return emit_json(name, std::move(text));
}

bool Emitter::emit_json(std::string_view name, std::string payload_json) {
  if (!shell::is_valid_event_name(name)) return false;
  // Holds shared copies so the listeners run with the mutex released: one may call listen,
  // unlisten or emit without deadlocking. A listener removed meanwhile stays alive and can still
  // get this event.
  std::vector<std::shared_ptr<Listener>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : listeners_)
      if (e.name == name) matching.push_back(e.listener);
  }
  if (matching.empty()) {
    // With no listeners the text can be moved; below it is copied, because the listeners read it
    // afterwards.
    if (windows_) windows_(name, std::move(payload_json));
    return true;
  }
  if (windows_) windows_(name, payload_json);
  for (const auto& l : matching) {
    try {
      (*l)(name, payload_json);
    } catch (...) {
      // A listener's failure is its own; delivery to the others goes on.
    }
  }
  return true;
}

std::uint64_t Emitter::listen(std::string name, Listener listener) {
  std::lock_guard lock(mutex_);
  // Ids count up from 1 under the lock and are not reused after unlisten.
  const auto id = next_id_++;
  listeners_.push_back({id, std::move(name), std::make_shared<Listener>(std::move(listener))});
  return id;
}

void Emitter::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
}

std::string_view provider_name(Provider provider) {
  switch (provider) {
    case Provider::claude:
      return "claude";
    case Provider::codex:
      return "codex";
    case Provider::gemini:
      return "gemini";
    case Provider::shell:
      return "shell";
  }
  return "shell";
}

Notifier make_inbox_notifier(std::shared_ptr<Emitter> emitter) {
  // The closure shares ownership, so the emitter lives at least as long as the notifier.
  return [emitter] {
    emitter->emit("inbox-changed");
    emitter->emit("team-changed");
  };
}

Notifier make_sessions_notifier(std::shared_ptr<Emitter> emitter) {
  return [emitter] {
    emitter->emit("sessions-changed");
    emitter->emit("team-changed");
  };
}

void notify_provider_limit(Emitter& emitter, std::string_view session, Provider provider,
                           const std::optional<std::string>& resets_at) {
  Json payload = {{"session", session}, {"provider", provider_name(provider)}};
  if (resets_at) payload["resetsAt"] = *resets_at;
  emitter.emit("provider-limit", payload);
}

bool notify_care_let_go(Emitter& emitter, std::string_view by, std::uint64_t quiet_minutes) {
  return emitter.emit("care-let-go", Json{{"by", by}, {"quietMinutes", quiet_minutes}});
}

namespace {
// The emitter a live handle offered, if any.
struct SenderSlot {
  std::mutex mutex;
  // Kept apart from the weak pointer, which can expire while the handle still lives; the slot then
  // counts as taken though it has nothing to send to.
  bool filled = false;
  std::weak_ptr<Emitter> emitter;
};
SenderSlot g_senders;

std::shared_ptr<Emitter> senders() {
  std::lock_guard lock(g_senders.mutex);
  // Gives a strong pointer that keeps the emitter alive through the send, or null when the slot is
  // empty or the emitter is gone.
  return g_senders.emitter.lock();
}
}  // namespace

std::shared_ptr<void> offer_event_senders(std::shared_ptr<Emitter> emitter) {
  std::lock_guard lock(g_senders.mutex);
  if (g_senders.filled || !emitter) return nullptr;
  g_senders.filled = true;
  g_senders.emitter = std::move(emitter);
  // The handle owns no memory: its deleter only empties the slot, once the last copy goes.
  return std::shared_ptr<void>(&g_senders, [](void*) {
    std::lock_guard lock(g_senders.mutex);
    g_senders.filled = false;
    g_senders.emitter.reset();
  });
}

void send_provider_limit(std::string_view session, Provider provider, const std::optional<std::string>& resets_at) {
  if (auto e = senders()) notify_provider_limit(*e, session, provider, resets_at);
}

}  // namespace morvik::ide
