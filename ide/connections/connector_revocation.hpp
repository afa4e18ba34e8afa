#pragma once
// Marking the connections whose connector the extension library no longer offers.

#include <string>
#include <string_view>

namespace morvik::ide {

struct ConnectionsContext;

// Marks as revoked, with the time and the library's reason, every connection of the project that is
// not revoked yet and whose connector the library's catalogue no longer lists; then writes one
// `connector-revoked` event for each and tells the project's running orchestrator through the
// context's delivery. Does nothing while the extension host is not running or the library has no
// index. Never fails the caller.
void revoke_withdrawn_connectors(ConnectionsContext& context, std::string_view project);

// "{id} was taken out of {project}: {why} Helpers started from now on do not have it; any running
// keep it until they next start."
std::string revocation_summary(std::string_view id, std::string_view project, std::string_view why);

}  // namespace morvik::ide
