#pragma once
// The `c2-event` payload: one structured-route event as the interface receives it, and the event
// sink start-up gives the route, which sends that payload to every window and, while a loop is
// attached, a copy of the event to the loop.
//
// The payload's keys, in order: session, seq, at, route {vendor, kind, cliVersion}, profile (left
// out without one), kind, then the kind's own keys. Optional members (branch, reads when empty,
// inParts, context, contextWindow) are left out rather than written null.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/json/write.hpp"
#include "ide/c2/c2_event.hpp"

namespace morvik::ide {

class Emitter;
struct LoopSlot;

// Writes the payload object.
void serialize_c2_event(const C2Event& event, json::Writer& w);
std::string c2_event_payload(const C2Event& event);

// Writes the `route` key and its object.
void serialize_route_info(const C2Route& route, json::Writer& w);
// Writes the `vendor` key and its word.
void serialize_vendor_entry(AgentVendor vendor, json::Writer& w);
// Writes `key` and the answer ("allowOnce", {"no":{"reason":…}}, …).
void serialize_permission_answer(std::string_view key, const PermissionAnswer& answer, json::Writer& w);
// Writes `key` and {"known": text} or {"unknown": text}.
void serialize_known_entry(std::string_view key, const Knowable<std::string>& value, json::Writer& w);

// The sink: for each event, `c2-event` to every window, then, when `loop` holds the loop's sender,
// a copy of the event to the loop (waiting while its channel is full; a loop that has gone is
// passed over). Nothing is reported back. Safe from any thread.
using C2EventSink = std::function<void(const C2Event&)>;
C2EventSink emit_c2_event(std::shared_ptr<Emitter> emitter, std::shared_ptr<LoopSlot> loop);

// Claude Code's model list, or why there is none ("Claude Code wasn't asked" without a description).
std::expected<std::vector<nlohmann::ordered_json>, std::string> claude_code_models();

}  // namespace morvik::ide
