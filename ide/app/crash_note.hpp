#pragma once
// The crash note: when a thread of the program panics (an exception escapes a task, a thread or
// the whole program), one line of kind "crash" goes into the diagnostics log before anything else
// happens to the panic:
//
//   {"at":<ms>,"kind":"crash","part":"ide/app/x.cpp:42","message":"<what> (thread <name>)","count":1     }
//
// The note is appended and flushed on the panicking thread without the note writer's lock, so two
// equal crashes are two lines and a crash while another thread writes a note is not lost.

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "ide/diagnostics/diagnostics_log.hpp"

namespace morvik::ide {

// The place of a panic: the source file (relative to the source tree when it lies inside it), ":"
// and the line.
std::string panic_place_text(const std::source_location& where);

// The note's line: the message followed by " (thread <name>)" when the thread has a name, the
// place, both cleaned with `home` and clipped to 600 and 80 characters.
std::string crash_note_line(std::uint64_t at_ms, std::string_view what, std::string_view place,
                            const std::optional<std::string>& thread, const std::optional<std::string>& home);

// Appends the note for a panic on the calling thread to the log, flushed to the disk. Failures are
// dropped.
void write_crash_note(const DiagnosticsLog& log, std::string_view what, const std::source_location& where);

// Makes every later panic of the process write its crash note first and then go where it went
// before: tasks and spawned threads through the runtime's panic hook, and an exception that
// escapes everything through the terminate handler (the process still ends). Installed once per
// process; later calls are ignored.
void install_crash_note(std::shared_ptr<DiagnosticsLog> log);

}  // namespace morvik::ide
