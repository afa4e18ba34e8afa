#pragma once
// An extension program's troubles in words and in records: its own log file (`log.txt` in its
// folder, moved aside to `log.old.txt` past 1 MiB), the sentence for why a call into it stopped,
// and the report of a program that failed (out of the running table, its registrations taken
// away, its reason remembered, an `extension-failed` event).

#include <filesystem>
#include <string_view>

#include "extensions-host/extension_host.hpp"
#include "extensions-host/host_error.hpp"
#include "extensions-host/program_state.hpp"
#include "extensions-host/wasm/engine.hpp"

namespace morvik::extensions {

inline constexpr std::uintmax_t k_log_rotation = 1'048'576;
inline constexpr std::size_t k_log_characters = 2000;

// Appends "{unix seconds} {message}" and a line feed to `folder`/log.txt, the message cut after
// 2000 characters with every control character (below U+0020, U+007F to U+009F) made a blank. A
// log of more than 1 MiB is first renamed to log.old.txt. Nothing is reported: a line that cannot
// be written is lost. Takes no lock.
void append_extension_log(const std::filesystem::path& folder, std::string_view message,
                          const Clock& clock = real_clock());

// Why a call stopped, in a sentence that names the program, from the stop reason the limits set
// (which it resets) or else from the engine's error: out of time (timed-out), over its memory
// (too-large), turned off (refused), out of fuel (timed-out), a fault (failed), or the error's own
// first line (failed).
HostError describe_program_stop(ProgramState& state, const wasm::CallError& error);

// Takes `program` out of the running table (only this very record), removes its registrations,
// remembers the failure's words, and posts "{name} ({id}) failed and was stopped: {display}" as an
// `extension-failed` event. Does nothing when the program is no longer, or no longer this one, in
// the table. Holds no two locks at once and none while it calls the services.
void report_program_failure(ExtensionHost& host, const std::shared_ptr<RunningExtension>& program,
                            const HostError& failure, const Clock& clock = real_clock());

}  // namespace morvik::extensions
