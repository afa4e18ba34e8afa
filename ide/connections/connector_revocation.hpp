#pragma once
// Marking the connections whose connector the extension library no longer offers.

#include <functional>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

struct ConnectionsContext;

// Hands words to a running session as from a sender; the program's message delivery is wired in
// here once it exists. Empty: nobody is told.
using DeliverWords = std::function<void(const Session& to, std::string_view from, std::string_view words)>;

// Marks as revoked, with the time and the library's reason, every connection of the project that is
// not revoked yet and whose connector the library's catalogue no longer lists; then writes one
// `connector-revoked` event for each and tells the project's running orchestrator. Does nothing
// while the extension host is not running or the library has no index. Never fails the caller.
void revoke_withdrawn_connectors(ConnectionsContext& context, std::string_view project,
                                 const DeliverWords& deliver = {});

// "{id} was taken out of {project}: {why} Helpers started from now on do not have it; any running
// keep it until they next start."
std::string revocation_summary(std::string_view id, std::string_view project, std::string_view why);

}  // namespace morvik::ide
