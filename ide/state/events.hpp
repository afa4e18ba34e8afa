#pragma once
// Interface events: the one emitter every part of the program sends through, the shell's four
// notifiers and the process-wide sender slot.
//
//   ctx.events().emit("board-changed", Json{{"change", "added"}, {"item", item}, {"from", nullptr}});
//   ctx.events().emit("projects-changed");                       // payload none travels as null
//   auto id = emitter.listen("session-ended", [](auto name, auto payload_json) { ... });

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

// The events the interface knows, in name order.
inline constexpr std::array<std::string_view, 17> k_event_names = {
    "accounts-changed",    "actions-changed",  "board-changed",      "c2-event",
    "care-let-go",         "events-changed",   "extensions-changed", "inbox-changed",
    "permissions-changed", "preview-picked",   "previews-changed",   "projects-changed",
    "provider-limit",      "sessions-changed", "store-updates",      "team-changed",
    "update-progress"};

// Sends named events to every window and then to the listeners on the native side. Safe from any
// thread and never blocks for long: the payload text is built before anything is locked and the
// windows get it in batches on the main thread. A name that breaks the name rule, or a payload
// that cannot be written (text that is not UTF-8), is dropped silently and `emit` answers false.
class Emitter {
 public:
  // Hands one checked event to the windows (the shell's `emit`).
  using WindowSink = std::function<void(std::string_view name, std::string payload_json)>;
  using Listener = std::function<void(std::string_view name, std::string_view payload_json)>;

  Emitter() = default;  // no windows: native listeners only
  explicit Emitter(WindowSink windows) : windows_(std::move(windows)) {}

  bool emit(std::string_view name);  // payload none
  bool emit(std::string_view name, const nlohmann::ordered_json& payload);
  // `payload_json` must already be JSON text.
  bool emit_json(std::string_view name, std::string payload_json);

  // Calls `listener` on the sending thread for every event named `name`. Returns its id.
  std::uint64_t listen(std::string name, Listener listener);
  void unlisten(std::uint64_t id);

 private:
  struct Entry {
    std::uint64_t id;
    std::string name;
    std::shared_ptr<Listener> listener;
  };
  WindowSink windows_;
  std::mutex mutex_;
  std::vector<Entry> listeners_;
  std::uint64_t next_id_ = 1;
};

// The agent vendor written in `provider`.
enum class Provider { claude, codex, gemini, shell };
std::string_view provider_name(Provider provider);

using Notifier = std::function<void()>;
// `inbox-changed` then `team-changed`; the second goes out whatever became of the first.
Notifier make_inbox_notifier(std::shared_ptr<Emitter> emitter);
// `sessions-changed` then `team-changed`.
Notifier make_sessions_notifier(std::shared_ptr<Emitter> emitter);
// `provider-limit` with {session, provider, resetsAt}; `resetsAt` is left out when there is none.
void notify_provider_limit(Emitter& emitter, std::string_view session, Provider provider,
                           const std::optional<std::string>& resets_at);
// `care-let-go` with {by, quietMinutes}; true when the event went out.
bool notify_care_let_go(Emitter& emitter, std::string_view by, std::uint64_t quiet_minutes);

// The process-wide sender slot for code without the managed state. Start-up fills it with the
// program's emitter, which it holds for as long as the answered handle lives: a second offer while
// it is filled is dropped (its handle holds nothing), and once the handle goes the slot is empty
// again, so a program that has ended is never sent to. The slot never keeps an emitter alive. A
// send through the empty slot does nothing.
[[nodiscard]] std::shared_ptr<void> offer_event_senders(std::shared_ptr<Emitter> emitter);
void send_provider_limit(std::string_view session, Provider provider, const std::optional<std::string>& resets_at);

}  // namespace morvik::ide
