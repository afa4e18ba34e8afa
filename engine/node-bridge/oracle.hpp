#pragma once
// Asking the kit's Node engine (the oracle) instead of the native engine.
//
// The Node runner is not part of this program yet: a request for the oracle is checked as the
// oracle checks it (engines named, repository present, the operation's script present) and is
// then answered as an engine that cannot be started.

#include "engine/core/base/envelope.hpp"
#include "engine/core/base/request.hpp"

namespace morvik::engine {

// The oracle's answer to `request`, always one complete envelope served by the Node engine.
Envelope run_oracle_request(const EngineRequest& request);

}  // namespace morvik::engine
