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
  // How long the start waits for each program it ends: asked first, killed after a short grace.
  std::chrono::milliseconds limit = std::chrono::seconds(3);
  // Each sentence for the diagnostics: a file set aside and not acted on.
  std::function<void(const std::string&)> tell;
};

// Reads the files of the earlier runs in `data_folder` that no longer run, ends what of their
// programs still runs (whatever carries the program's mark and started no earlier than it), and
// removes the files whose programs are all settled. A file that cannot be read, does not read as a
// run's, or names what no session's program is (process 0 or 1, a group its program does not
// lead, no start time, no session) is set aside and told, and nothing it names is ended. Blocks
// for as long as the ending takes; never throws.
ProgramsLeft settle_programs_left(const std::filesystem::path& data_folder, const SettleOptions& options = {});

// The sentence that tells how a program found at this start ended, naming it `label`: "{label}
// ended with the IDE when it last closed.", "{label} was still running after the IDE last closed;
// this start ended it.", or "{label} still runs outside the IDE (process {ids}); this start could
// not end it.".
std::string program_left_sentence(const ProgramLeft& left, std::string_view label);

}  // namespace morvik::ide
