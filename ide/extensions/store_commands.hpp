#pragma once
// The extensions' and the store's interface commands over the extensions' state: `extensions_list`,
// `extensions_set_enabled`, `extensions_offer`, `extensions_start_agent`, `extensions_remove`, `store_offer`,
// `store_approve`, `store_decline`, `store_roll_back`, `store_state`, `store_set_online`, `store_updates`,
// `store_catalogue`, `store_restart_extension`, `store_restart_extensions`, `store_restart_cost`, `store_restart_ide`,
// `store_auto_update`, `store_set_auto_update` and `store_auto_update_report`. They run on the blocking pool (the
// library is asked over the network and files are written).

namespace morvik::ide {

class CommandRegistry;

void register_store_commands(CommandRegistry& commands);

}  // namespace morvik::ide
