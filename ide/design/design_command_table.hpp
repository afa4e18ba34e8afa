#pragma once
// The design room's slots of the command table: `design_open`, `design_frames`, `frame_place`,
// `pages_show`, `design_mark`, `design_inspect`, `design_style`, `pick_where`, `why_pick`,
// `pick_send`, `tokens_view`, `tokens_write` and `design_token`. Without the sessions or the
// preview registry they answer "This part of Morvik is not built yet.".

namespace morvik::ide {

class CommandRegistry;

void register_design_commands(CommandRegistry& commands);

}  // namespace morvik::ide
