#pragma once
// The commands that review agents' work: step_diffs, file_card, diff_changes, diff_patch, diff_mark_turn,
// diff_overlaps and checkpoint_versus_now.

namespace morvik::ide {

class CommandRegistry;

void register_review_commands(CommandRegistry& commands);

}  // namespace morvik::ide
