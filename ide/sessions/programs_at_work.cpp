#include "ide/sessions/programs_at_work.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/runtime/detached_work.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/utf8.hpp"
#include "platform/process_table.hpp"

namespace morvik::ide {

const json::Record<ProgramAtWork>& json_codec(json::Tag<ProgramAtWork>) {
  static const auto codec = json::Record<ProgramAtWork>("ProgramAtWork")
                                .field("session", &ProgramAtWork::session)
                                .field("label", &ProgramAtWork::label)
                                .field("pid", &ProgramAtWork::pid)
                                .field("group", &ProgramAtWork::group)
                                .field("started", &ProgramAtWork::started);
  return codec;
}

namespace {

struct AtWorkFile {
  std::string boot;
  std::vector<ProgramAtWork> programs;
};

const json::Record<AtWorkFile>& json_codec(json::Tag<AtWorkFile>) {
  static const auto codec = json::Record<AtWorkFile>("ProgramsAtWork")
                                .field("boot", &AtWorkFile::boot)
                                .field("programs", &AtWorkFile::programs);
  return codec;
}

// The run a file belongs to, from its name "<pid>-<start>.json".
std::optional<std::pair<std::uint32_t, std::uint64_t>> owner_of(std::string_view name) {
  if (!name.ends_with(".json")) return std::nullopt;
  name.remove_suffix(5);
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::uint32_t pid = 0;
  std::uint64_t started = 0;
  const auto a = std::from_chars(name.data(), name.data() + dash, pid);
  const auto b = std::from_chars(name.data() + dash + 1, name.data() + name.size(), started);
  if (a.ec != std::errc() || a.ptr != name.data() + dash || b.ec != std::errc() || b.ptr != name.data() + name.size())
    return std::nullopt;
  return std::pair(pid, started);
}

// Whether the run that owns a file is still running: the same id with the same start.
bool still_runs(std::uint32_t pid, std::uint64_t started) {
  const auto process = platform::read_process(pid);
  return process && process->alive() && process->started == started;
}

std::string ids_text(const std::vector<std::uint32_t>& ids) {
  std::string text;
  for (const std::uint32_t id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
  return text;
}

std::string file_text(const std::filesystem::path& file) { return text::lossy_utf8(file.native()); }

// What a program's entry names that no session's program of this one is, as the words after
// "names"; none for an entry it could have written. A session's program leads a process group of
// its own, and its process is never the first one.
std::optional<std::string> unlike_a_program(const ProgramAtWork& program) {
  if (program.session.empty()) return "a program without its session";
  if (std::ranges::any_of(program.session, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return "a session whose id holds a control character";
  if (program.group <= 1)
    return "process group " + std::to_string(program.group) + ", which no session's program leads";
  if (program.pid <= 1) return "process " + std::to_string(program.pid) + ", which is no session's program";
  if (program.pid != program.group)
    return "process " + std::to_string(program.pid) + " in group " + std::to_string(program.group) +
           ", a group it does not lead";
  if (program.started == 0) return "process " + std::to_string(program.pid) + " without its start time";
  return std::nullopt;
}

// Moves a file that is not acted on out of the way of later starts and says so.
void set_aside_unused(const std::filesystem::path& file, const std::string& why, const SettleOptions& options) {
  std::string sentence = file_text(file) + " " + why + ", so nothing it names was ended; ";
  if (auto aside = fs::set_aside(file))
    sentence += "it is kept as " + file_text(*aside) + ".";
  else
    sentence += "it could not be set aside (" + aside.error().message() + ") and stays where it is.";
  if (options.tell) options.tell(sentence);
}

// A file of a gone run, read and found sound.
struct RunFile {
  std::filesystem::path path;
  std::vector<ProgramAtWork> programs;
};

// One program being ended: its processes as indices into the handles.
struct Ending {
  ProgramAtWork program;
  std::vector<std::size_t> processes;
};

// What the start set going and what is left for behind it.
struct Settling {
  std::vector<RunFile> files;
  std::vector<Ending> endings;
  std::vector<platform::ProcessHandle> handles;
  std::vector<char> stopped;  // by handle: it was stopped when found
  std::vector<char> refused;  // by handle: it could not be signalled
  std::set<std::string, std::less<>> live_sessions;
};

// Reads the files in `folder`: the sound ones of gone runs into `settling`, the sessions of the
// runs still running into its `live_sessions`; what another boot left is told as ended and removed.
void read_files(const std::filesystem::path& folder, Settling& settling, ProgramsLeft& found,
                const SettleOptions& options) {
  auto entries = fs::list_folder(folder);
  if (!entries) return;
  const std::string boot = platform::boot_id();
  for (const fs::FolderEntry& entry : *entries) {
    if (entry.type != std::filesystem::file_type::regular) continue;
    const auto owner = owner_of(entry.name);
    if (!owner) continue;  // a writer's temporary, one set aside, or not ours
    const auto file = folder / entry.name;
    const bool live = still_runs(owner->first, owner->second);
    auto bytes = fs::read_state_file(file, k_programs_at_work_file_limit);
    if (!bytes && bytes.error().kind == fs::ReadError::Kind::missing) continue;  // settled by another start
    std::optional<AtWorkFile> read;
    std::string why;
    if (!bytes && bytes.error().kind == fs::ReadError::Kind::too_large)
      why = "is larger than any run writes (over 1 MiB)";
    else if (!bytes)
      why = "could not be read (" + bytes.error().reason + ")";
    else if (auto parsed = json::read_text<AtWorkFile>(*bytes); !parsed)
      why = "does not read as a run's programs (" + parsed.error() + ")";
    else
      read = std::move(*parsed);
    if (live) {
      // A running program's own: neither set aside nor acted on, but its sessions are its own.
      if (read)
        for (const ProgramAtWork& program : read->programs) settling.live_sessions.insert(program.session);
      continue;
    }
    if (read)
      for (const ProgramAtWork& program : read->programs)
        if (auto unlike = unlike_a_program(program)) {
          why = "names " + *unlike;
          read.reset();
          break;
        }
    if (!read) {
      set_aside_unused(file, why, options);
      continue;
    }
    // Start times count from the boot: after another boot nothing of an earlier one runs.
    if (read->boot != boot || boot.empty()) {
      for (const ProgramAtWork& program : read->programs)
        found.insert_or_assign(program.session, ProgramLeft{program, ProgramLeft::Found::ended, {}});
      (void)fs::remove_entry(file);
      continue;
    }
    settling.files.push_back({file, std::move(read->programs)});
  }
}

// Finds the processes that carry each program's mark and started no earlier than it, in one read
// of the process table, each held by a handle; the sessions of runs still running are not looked for.
void find_marked(Settling& settling) {
  std::multimap<std::string_view, std::size_t> by_session;
  std::uint64_t since = std::numeric_limits<std::uint64_t>::max();
  for (const RunFile& file : settling.files)
    for (const ProgramAtWork& program : file.programs) {
      if (settling.live_sessions.contains(program.session)) continue;
      by_session.emplace(program.session, settling.endings.size());
      settling.endings.push_back({program, {}});
      since = std::min(since, program.started);
    }
  if (settling.endings.empty()) return;
  for (platform::CarryingProcess& process : platform::processes_carrying("MORVIK_SESSION", since)) {
    std::optional<std::size_t> handle;
    for (auto [at, end] = by_session.equal_range(process.value); at != end; ++at) {
      Ending& ending = settling.endings[at->second];
      if (process.handle.started() < ending.program.started) continue;
      if (!handle) {
        handle = settling.handles.size();
        settling.stopped.push_back(process.state == 'T' || process.state == 't');
        settling.handles.push_back(std::move(process.handle));
      }
      ending.processes.push_back(*handle);
    }
  }
  settling.refused.assign(settling.handles.size(), 0);
}

// Sends `signal` to each handle's process that has not ended; one that cannot be signalled is
// marked refused and not waited on. Answers whether any was signalled.
bool signal_each(Settling& settling, int signal) {
  bool any = false;
  for (std::size_t i = 0; i < settling.handles.size(); ++i) {
    const platform::ProcessHandle& h = settling.handles[i];
    if (settling.refused[i] || h.ended()) continue;
    if (h.signal(signal)) {
      any = true;
      // A stopped process acts on SIGTERM only once it runs again. Only those are woken: a running
      // full-screen program answers SIGCONT by drawing its whole screen again.
      if (signal == SIGTERM && settling.stopped[i]) (void)h.signal(SIGCONT);
    } else if (!h.ended()) {
      settling.refused[i] = 1;
    }
  }
  return any;
}

// Waits until every process signalled has ended or `deadline` has passed; true when all have.
bool all_ended(const Settling& settling, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    bool left = false;
    for (std::size_t i = 0; i < settling.handles.size(); ++i)
      if (!settling.refused[i] && !settling.handles[i].ended()) left = true;
    if (!left) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::vector<pollfd> polls;
    for (std::size_t i = 0; i < settling.handles.size(); ++i)
      if (!settling.refused[i] && !settling.handles[i].ended()) polls.push_back({settling.handles[i].fd(), POLLIN, 0});
    const auto left_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    (void)::poll(polls.data(), polls.size(), static_cast<int>(std::clamp<long long>(left_ms, 0, 1000)));
  }
}

// The ids of an ending's processes that still run.
std::vector<std::uint32_t> still_running_of(const Settling& settling, const Ending& ending) {
  std::vector<std::uint32_t> ids;
  for (const std::size_t i : ending.processes)
    if (!settling.handles[i].ended()) ids.push_back(settling.handles[i].pid());
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Behind the start: waits for what had not ended yet, then looks again for what the programs'
// processes started while they were asked to end (marked too, started later) and kills it, until a
// look finds none or the time is up; tells what it found, and removes the files.
void end_behind(Settling& settling, const SettleOptions& options) {
  const auto deadline = std::chrono::steady_clock::now() + options.behind;
  std::vector<char> went_on(settling.endings.size(), 0);
  std::vector<char> told(settling.endings.size(), 0);  // one that could not be signalled was told at the start
  for (std::size_t e = 0; e < settling.endings.size(); ++e)
    for (const std::size_t i : settling.endings[e].processes) {
      if (!settling.refused[i] && !settling.handles[i].ended()) went_on[e] = 1;
      if (settling.refused[i]) told[e] = 1;
    }
  (void)all_ended(settling, deadline);
  std::multimap<std::string_view, std::size_t> by_session;
  std::uint64_t since = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t e = 0; e < settling.endings.size(); ++e) {
    const Ending& ending = settling.endings[e];
    if (ending.processes.empty() || !still_running_of(settling, ending).empty()) continue;
    by_session.emplace(ending.program.session, e);
    since = std::min(since, ending.program.started);
  }
  constexpr int k_looks = 5;
  for (int look = 0; look < k_looks && !by_session.empty() && std::chrono::steady_clock::now() < deadline; ++look) {
    bool more = false;
    for (platform::CarryingProcess& process : platform::processes_carrying("MORVIK_SESSION", since)) {
      const platform::ProcessHandle& h = process.handle;
      for (auto [at, end] = by_session.equal_range(process.value); at != end; ++at) {
        Ending& ending = settling.endings[at->second];
        if (h.started() < ending.program.started) continue;
        const bool held = std::ranges::any_of(ending.processes, [&](std::size_t i) {
          return settling.handles[i].pid() == h.pid() && settling.handles[i].started() == h.started();
        });
        if (held) break;  // one found before that could not be signalled
        // Started after its program was asked to end: it is given no grace.
        const bool refused = !h.signal(SIGKILL) && !h.ended();
        ending.processes.push_back(settling.handles.size());
        settling.handles.push_back(std::move(process.handle));
        settling.refused.push_back(refused ? 1 : 0);
        went_on[at->second] = 1;
        more = more || !refused;
        break;
      }
    }
    if (!more) break;
    (void)all_ended(settling, deadline);
  }
  for (std::size_t e = 0; e < settling.endings.size(); ++e) {
    const Ending& ending = settling.endings[e];
    if (!went_on[e] || told[e] || !options.tell) continue;
    ProgramLeft left{ending.program, ProgramLeft::Found::ended_now, still_running_of(settling, ending)};
    if (!left.running.empty()) left.found = ProgramLeft::Found::still_running;
    options.tell(program_left_sentence(left, ending.program.label));
  }
  for (const RunFile& file : settling.files) (void)fs::remove_entry(file.path);
  if (options.settled) options.settled();
}

}  // namespace

ProgramsAtWork::ProgramsAtWork(const std::filesystem::path& data_folder) : boot_(platform::boot_id()) {
  if (data_folder.empty()) return;
  const auto self = platform::read_process(static_cast<std::uint32_t>(::getpid()));
  file_ = data_folder / std::string(k_programs_at_work_folder) /
          (std::to_string(::getpid()) + "-" + std::to_string(self ? self->started : 0) + ".json");
}

void ProgramsAtWork::add(ProgramAtWork program) {
  const std::lock_guard lock(mutex_);
  std::erase_if(programs_, [&](const ProgramAtWork& p) { return p.session == program.session; });
  programs_.push_back(std::move(program));
  write_locked();
}

void ProgramsAtWork::remove(std::string_view session) {
  const std::lock_guard lock(mutex_);
  if (std::erase_if(programs_, [&](const ProgramAtWork& p) { return p.session == session; }) == 0) return;
  write_locked();
}

void ProgramsAtWork::write_locked() {
  if (file_.empty()) return;
  if (programs_.empty()) {
    (void)fs::remove_entry(file_);
    return;
  }
  (void)fs::write_file_atomic(file_, json::write_text(AtWorkFile{boot_, programs_}) + "\n");
}

ProgramsLeft settle_programs_left(const std::filesystem::path& data_folder, SettleOptions options) {
  const auto began = std::chrono::steady_clock::now();
  ProgramsLeft found;
  auto settling = std::make_shared<Settling>();
  read_files(data_folder / std::string(k_programs_at_work_folder), *settling, found, options);
  find_marked(*settling);

  // Asked first, killed after half the wait; what cannot be signalled is not waited on.
  const auto deadline = began + options.wait;
  const bool signalled = signal_each(*settling, SIGTERM);
  if (signalled && !all_ended(*settling, began + options.wait / 2)) {
    signal_each(*settling, SIGKILL);
    (void)all_ended(*settling, deadline);
  }
  for (const Ending& ending : settling->endings) {
    ProgramLeft left{ending.program, ProgramLeft::Found::ended, {}};
    if (!ending.processes.empty()) left.found = ProgramLeft::Found::ended_now;
    // What had not ended by now has been killed, and its end is seen to behind the start.
    const bool refused =
        std::ranges::any_of(ending.processes, [&](std::size_t i) { return settling->refused[i] != 0; });
    if (refused) {
      left.found = ProgramLeft::Found::still_running;
      left.running = still_running_of(*settling, ending);
      if (options.tell) options.tell(program_left_sentence(left, ending.program.label));
    }
    found.insert_or_assign(ending.program.session, std::move(left));
  }

  if (!signalled) {
    for (const RunFile& file : settling->files) (void)fs::remove_entry(file.path);
    if (options.settled) options.settled();
    return found;
  }
  try {
    std::thread([work = runtime::detached_work().hold(), settling, options = std::move(options)] {
      runtime::name_this_thread("programs-left");
      end_behind(*settling, options);
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the files stay, and the next start looks again.
  }
  return found;
}

std::string program_left_sentence(const ProgramLeft& left, std::string_view label) {
  const std::string name(label);
  switch (left.found) {
    case ProgramLeft::Found::ended:
      return name + " ended with the IDE when it last closed.";
    case ProgramLeft::Found::ended_now:
      return name + " was still running after the IDE last closed; this start ended it.";
    case ProgramLeft::Found::still_running:
      break;
  }
  return name + " still runs outside the IDE (process " + ids_text(left.running) + "); this start could not end it.";
}

}  // namespace morvik::ide
