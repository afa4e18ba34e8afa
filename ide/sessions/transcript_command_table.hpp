#pragma once
// The talk and transcript commands' slots of the command table. Every command finds the main
// state; without it, it answers "This part of Morvik is not built yet.". Transcripts, files and
// typing are read and done on the blocking pool.

namespace morvik::ide {

class CommandRegistry;

// Fills thread_read, session_say, held_list, attachment_describe, attachment_save and voice_typing.
void register_transcripts_commands(CommandRegistry& commands);

}  // namespace morvik::ide
