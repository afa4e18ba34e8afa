#pragma once
// The `c2-event` payload: one structured-route event as the interface receives it, and the event
// sink start-up gives the route, which sends that payload to every window and hands the event on
// to whoever start-up names (the orchestrator loop, while one is attached).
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

// The payload object's compact text.
std::string c2_event_payload(const C2Event& event);
// The same, written after what `out` holds (the event's own payload, if it has one, is not read).
void append_c2_event_payload(std::string& out, const C2Recorded& event);

// Writes the `route` key and its object.
void serialize_route_info(const C2Route& route, json::Writer& w);
// Writes the `vendor` key and its word.
void serialize_vendor_entry(AgentVendor vendor, json::Writer& w);

// The sink: for each event, its payload as `c2-event` to every window, then the event handed to
// `forward` when there is one. Nothing is reported back. Safe from any thread when `forward` is.
using C2EventSink = std::function<void(const C2Recorded&)>;
C2EventSink emit_c2_event(std::shared_ptr<Emitter> emitter, C2EventSink forward);

// Claude Code's model list, or why there is none ("Claude Code wasn't asked" without a description).
std::expected<std::vector<nlohmann::ordered_json>, std::string> claude_code_models();

}  // namespace morvik::ide
