// machine_care: an orchestrator asks machine care to look, report a job, or clear what is the
// program's own, through the same acts as the person's Clear in the Machine room.
#include "ide/machine/care_act.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/mcp/tool_bodies.hpp"

namespace morvik::ide::tool_bodies {

Answer machine_care(const ToolCallContext& call) {
  const auto reach = call.state<MachineReach>();
  if (!reach) return std::unexpected(std::string("Machine care is not set up in this program."));
  return machine_care_act(reach, CareAsker{call.caller.id, call.caller.label}, read_care_request(call.arguments),
                          care_act_inputs(*reach));
}

}  // namespace morvik::ide::tool_bodies
