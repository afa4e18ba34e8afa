#pragma once
// The program's invoke handler: the viewer gate, then the command table. Calls whose names begin
// "plugin:" never get here (the shell's plug-ins answer them, see invoke_router.hpp).

#include <memory>
#include <string>
#include <string_view>

#include "ide/app/command_table.hpp"

namespace morvik::ide {

inline constexpr std::string_view k_viewer_refusal = "A viewer window only shows its own file.";

// A label of at least 7 bytes whose first 7 are "viewer-".
bool is_viewer_label(std::string_view label);
// What a viewer window may call: its four commands and any "plugin:" name.
bool viewer_may_call(std::string_view name);
// "Command <name> not found".
std::string not_found_sentence(std::string_view name);

// One call as the shell hands it over. The arguments stay JSON text until the command's own
// thread reads them.
struct Call {
  std::string name;
  std::string window;
  std::string args_json;
  Responder responder;
};

class Dispatcher {
 public:
  struct Services {
    std::shared_ptr<StateRegistry> states;
    std::shared_ptr<Emitter> emitter;
    runtime::Runtime* runtime = nullptr;  // null: task commands run on the calling thread (tests)
    // Gives the channel sender of one window (messages of page-made channels).
    std::function<EventChannel::Send(const std::string& window)> channels;
  };

  Dispatcher(std::shared_ptr<const CommandTable> table, Services services);

  // The viewer gate, then `dispatch_command`. True when the call was taken (answered or started);
  // false leaves it unanswered for the caller to answer with `not_found_sentence`.
  bool handle_invoke(Call& call);
  // Finds the name and starts the command: task commands are moved into a runtime task at once,
  // at-once commands answer before this returns. False, with the call untouched, for an unknown
  // name.
  bool dispatch_command(Call& call);

 private:
  void run(const CommandTable::Slot& slot, Call call) const;
  std::shared_ptr<const CommandTable> table_;
  Services services_;
};

}  // namespace morvik::ide
