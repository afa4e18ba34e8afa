#pragma once
// Compare mode: the oracle and the native engine answer the same request, and their differences
// become findings of the answer that is printed. Read-only: a capture is never compared.

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "engine/core/front/dispatch.hpp"

namespace morvik::engine {

// A finding of compare mode: no path, source "compare", severity attention or note.
EngineFinding compare_finding(std::string code, bool attention, std::string message);

// True when the two are the same JSON value: the same kind (a whole number never equals a
// fractional one, nor a negative-held one an unsigned one), texts equal byte for byte, arrays item
// by item, objects with the same members whatever their order.
bool same_json_value(const nlohmann::json& a, const nlohmann::json& b);

// Sets the oracle's answer and the native answer to `operation` side by side and gives the one to
// print: the oracle's for a status, the native one otherwise.
Envelope compare_answers(EngineOperation operation, Envelope oracle, Envelope native);

// Compare mode for a request whose operation has a Node form: the oracle first, then the native
// engine; a capture is refused without running anything.
Envelope answer_compared(const EngineRequest& request);

}  // namespace morvik::engine
