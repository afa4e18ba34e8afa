#pragma once
// The keeper: a small process of the program's own that ends what the program started when the
// program ends, however it ends (a crash, SIGKILL, the out-of-memory killer included), as closing a
// job's last handle ends every process of the job.
//
// The program holds one end of a socket, the keeper the other. Each child `spawn` starts is told to
// the keeper as it is made (with a pidfd on it) and taken back once its owner has reaped it, or
// handed to `start_detached`. When the program's end of the socket closes, which the system does
// for a process that ends in any way, the keeper ends every child still told: its whole session
// when it leads one (the processes of the session, and those descending from them), else its
// process group when it leads one, else the child alone; SIGTERM first, SIGKILL to what still runs
// once the grace has passed. Then it ends itself.
//
// The keeper leaves the program's session and process group and ignores every signal whose
// default would end it, so neither a hang-up of the program's terminal, nor Ctrl+C there, nor a
// signal to the program's group, to a session's group or to the keeper itself takes it away before
// its work is done: only SIGKILL ends it. The program watches its end of the socket: when a keeper
// has gone all the same, it starts another from its own program file and tells it every child
// still told, and says so.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <system_error>

#include "platform/process.hpp"

namespace morvik::platform {

// A sentence for the person about the keeper (one that went, and whether another took over).
using KeeperTell = std::function<void(const std::string&)>;

// Starts the keeper, and a thread that watches it for the program's life. Call it once, early in
// `main`, while this process still has a single thread: the keeper is a copy of this process made
// by fork. A keeper started again later runs this program's file anew (before its `main`), and
// `tell` hears of it, on the watching thread. Fails with the system's error when it cannot start;
// the program then runs without one. In a program that never starts one, children are not told to
// any keeper.
std::error_code start_keeper(std::chrono::milliseconds grace, KeeperTell tell = {});

// For `spawn` and the owners of its children: tell the keeper of a child just started (`pidfd` is
// borrowed, -1 when the system gave none), and take one back once it was reaped or handed over.
// Safe from any thread; nothing happens when no keeper runs.
void keeper_note_started(pid_t pid, Grouping grouping, int pidfd);
void keeper_note_let_go(pid_t pid);

// The keeper's process id, or -1 when none was started. The keeper is this process's child and is
// never reaped while the program runs, so the id stays its own (a keeper gone early lingers as a
// zombie under it). Safe from any thread.
pid_t keeper_pid();

}  // namespace morvik::platform
