#pragma once
// The shell's one invoke handler: "plugin:" names go through the capability tables to the shell's
// own plug-ins; every other name goes to the dispatcher, and a name it does not know is answered
// "Command <name> not found".

#include <memory>

#include "ide/app/dispatcher.hpp"
#include "ide/shell/plugins.hpp"

namespace morvik::ide {

shell::InvokeHandler make_invoke_handler(std::shared_ptr<Dispatcher> dispatcher,
                                         std::shared_ptr<shell::Plugins> plugins);

}  // namespace morvik::ide
