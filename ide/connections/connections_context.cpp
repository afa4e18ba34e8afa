/*
 * Moves the given stores, null or not, into a new shared context without checking them.
 */
#include "ide/connections/connections_context.hpp"

namespace morvik::ide {

std::shared_ptr<ConnectionsContext> make_connections_context(
    std::filesystem::path data_folder, std::shared_ptr<ProjectsStore> projects,
    std::shared_ptr<ExtensionsStore> extensions, std::shared_ptr<SessionRegistry> sessions,
    std::shared_ptr<InboxStore> inbox, std::shared_ptr<EventLog> events, std::shared_ptr<Emitter> emitter) {
  // deliver is not among the parameters and stays empty; a caller that wants sessions told of a
  // revocation must set it on the returned context.
  auto context = std::make_shared<ConnectionsContext>();
  context->data_folder = std::move(data_folder);
  context->projects = std::move(projects);
  context->extensions = std::move(extensions);
  context->sessions = std::move(sessions);
  context->inbox = std::move(inbox);
  context->events = std::move(events);
  context->emitter = std::move(emitter);
  return context;
}

}  // namespace morvik::ide
