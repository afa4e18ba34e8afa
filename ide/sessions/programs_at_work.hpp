#pragma once
// The programs this run started for its sessions and that have not been seen to end, kept on disk
// so that the next start can tell what an unclean end of the program left running. Each run keeps
// its own file, `programs-at-work/<pid>-<start>.json` in the data folder (the run's process id and
// start time), rewritten whole whenever a program starts or ends; a program is named by its
// session, its process id (which leads its process group) and its start time (ticks since boot,
// within the boot the file names).
//
// At the next start, the files of runs that no longer run are read: what of their programs still
// runs is ended, and each program is told as ended with the program, ended by this start, or still
// running. A process is a program's only when it carries the program's session mark
// (`MORVIK_SESSION=<session id>`, which every process a session starts inherits) and started no
// earlier than the program: never because of its id or its group. The files of a run that still
// runs (a second program on the same data folder) are left alone, and so are its sessions.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

inline constexpr std::string_view k_programs_at_work_folder = "programs-at-work";

struct ProgramAtWork {
  std::string session;  // the session's id
  std::string label;
  std::uint32_t pid = 0;
  std::uint32_t group = 0;    // its process group
  std::uint64_t started = 0;  // ticks since boot
};

// {"session", "label", "pid", "group", "started"}.
const json::Record<ProgramAtWork>& json_codec(json::Tag<ProgramAtWork>);

// This run's file. Safe from any thread; a write that fails leaves the last one in place.
class ProgramsAtWork {
 public:
  // The file of the calling process in `data_folder`; an empty folder keeps nothing.
  explicit ProgramsAtWork(const std::filesystem::path& data_folder);

  // Keeps `program` (replacing one of the same session) and writes the file at once.
  void add(ProgramAtWork program);
  // Drops the session's program, and the file once none is left.
  void remove(std::string_view session);

 private:
  void write_locked();

  std::filesystem::path file_;
  std::string boot_;
  std::mutex mutex_;
  std::vector<ProgramAtWork> programs_;
};

// What a start found of a program an earlier run left at work.
struct ProgramLeft {
  enum class Found : std::uint8_t {
    ended,          // nothing of it ran: it ended with the program
    ended_now,      // something of it still ran, and this start ended it
    still_running,  // something of it still runs, and could not be ended
  };
  ProgramAtWork program;
  Found found = Found::ended;
  std::vector<std::uint32_t> running;  // still_running: the ids of what still runs
};

// By session id.
using ProgramsLeft = std::map<std::string, ProgramLeft, std::less<>>;

// How a start settles what earlier runs left.
struct SettleOptions {
  // How long the start waits in all for what it ends: asked first, killed after half of it.
  std::chrono::milliseconds wait = std::chrono::seconds(1);
  // How long the ending may go on behind the start, for what had not ended when it answered and
  // for what the programs' processes started while they were asked to end.
  std::chrono::milliseconds behind = std::chrono::seconds(4);
  // Each sentence for the diagnostics: a file set aside, a program that could not be ended, and
  // what the ending behind the start found once it is done. Called from any thread.
  std::function<void(const std::string&)> tell;
  // Called once when everything is settled, before the start answers or behind it.
  std::function<void()> settled;
};

// The most a file of a run may hold: far more than the programs of any run, whose entries are a
// line each.
inline constexpr std::uint64_t k_programs_at_work_file_limit = std::uint64_t{1} << 20;

// Reads the files of the earlier runs in `data_folder` that no longer run and ends what of their
// programs still runs, in one read of the process table, waiting at most `options.wait` in all;
// what still needs ending then goes on behind the start. A process that carries a program's mark
// but cannot be signalled is told as still running, once: every file read is removed once its
// programs are settled, whatever was found. A file that is larger than a run writes, does not read
// as one, or names what no session's program is (process 0 or 1, a group its program does not
// lead, no start time, no session) is set aside and told, and nothing it names is ended. Never
// throws.
ProgramsLeft settle_programs_left(const std::filesystem::path& data_folder, SettleOptions options = {});

// The sentence that tells how a program found at this start ended, naming it `label`: "{label}
// ended with the IDE when it last closed.", "{label} was still running after the IDE last closed;
// this start ended it.", or "{label} still runs outside the IDE (process {ids}); this start could
// not end it.".
std::string program_left_sentence(const ProgramLeft& left, std::string_view label);

}  // namespace morvik::ide
