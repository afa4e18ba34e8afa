/*
 * Routes each shell request by its name prefix to the plug-ins or the dispatcher, and rejects it
 * here when neither can take it.
 */
#include "ide/app/invoke_router.hpp"

#include "ide/context/capabilities.hpp"

namespace morvik::ide {

shell::InvokeHandler make_invoke_handler(std::shared_ptr<Dispatcher> dispatcher,
                                         std::shared_ptr<shell::Plugins> plugins) {
  // Captured by value, so the handler shares ownership of both.
  return [dispatcher, plugins](shell::InvokeRequest request) {
    if (request.name.starts_with("plugin:")) {
      // Checked before the null test below, so a forbidden name gets the refusal even without
      // plug-ins.
      if (!context::acl_allows(request.name, request.window)) {
        request.responder.reject(context::acl_refusal(request.name));
        return;
      }
      if (plugins)
        plugins->handle(std::move(request));
      else
        request.responder.reject("Command " + request.name + " is not available in this window shell.");
      return;
    }
    // This empties the request; from here the name and responder must be used through the call.
    Call call{std::move(request.name), std::move(request.window), std::move(request.args_json),
              std::move(request.responder)};
    if (!dispatcher->handle_invoke(call)) call.responder.reject(not_found_sentence(call.name));
  };
}

}  // namespace morvik::ide
