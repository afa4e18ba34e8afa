#include "ide/sessions/programs_at_work.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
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

// The processes that carry the program's mark (its session's id) and started no earlier than it:
// what the program started, wherever it moved (a daemon that left its group carries the mark too).
std::vector<platform::ProcessHandle> marked(const ProgramAtWork& program) {
  std::vector<platform::ProcessHandle> found;
  for (platform::CarryingProcess& process : platform::processes_carrying("MORVIK_SESSION", program.started))
    if (process.value == program.session) found.push_back(std::move(process.handle));
  return found;
}

// Ends what `marked` finds: asked first, killed after the grace, within `deadline`. True when none
// is left.
bool end_marked(const ProgramAtWork& program, std::chrono::steady_clock::time_point deadline) {
  auto found = marked(program);
  if (found.empty()) return true;
  for (const auto& h : found) h.signal(SIGTERM);
  const auto grace = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
  if (platform::wait_all_ended(found, grace)) return marked(program).empty();
  for (const auto& h : found) h.signal(SIGKILL);
  return platform::wait_all_ended(found, deadline) && marked(program).empty();
}

ProgramLeft settle(const ProgramAtWork& program, std::chrono::milliseconds limit) {
  ProgramLeft left{program, ProgramLeft::Found::ended, {}};
  if (marked(program).empty()) return left;
  if (end_marked(program, std::chrono::steady_clock::now() + limit)) {
    left.found = ProgramLeft::Found::ended_now;
    return left;
  }
  left.found = ProgramLeft::Found::still_running;
  for (const platform::ProcessHandle& h : marked(program)) left.running.push_back(h.pid());
  if (left.running.empty()) left.found = ProgramLeft::Found::ended_now;  // it went just after the limit
  return left;
}

// The sessions of the runs in `folder` that still run: never a gone run's, whatever its file says.
std::set<std::string, std::less<>> live_sessions(const std::filesystem::path& folder,
                                                 const std::vector<fs::FolderEntry>& entries) {
  std::set<std::string, std::less<>> sessions;
  for (const fs::FolderEntry& entry : entries) {
    const auto owner = owner_of(entry.name);
    if (entry.type != std::filesystem::file_type::regular || !owner || !still_runs(owner->first, owner->second))
      continue;
    auto bytes = fs::read_state_file(folder / entry.name, fs::k_state_file_limit);
    if (!bytes) continue;
    if (auto read = json::read_text<AtWorkFile>(*bytes))
      for (const ProgramAtWork& program : read->programs) sessions.insert(program.session);
  }
  return sessions;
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

ProgramsLeft settle_programs_left(const std::filesystem::path& data_folder, const SettleOptions& options) {
  ProgramsLeft found;
  const auto folder = data_folder / std::string(k_programs_at_work_folder);
  auto entries = fs::list_folder(folder);
  if (!entries) return found;
  const std::string boot = platform::boot_id();
  const auto live = live_sessions(folder, *entries);
  for (const fs::FolderEntry& entry : *entries) {
    if (entry.type != std::filesystem::file_type::regular) continue;
    const auto owner = owner_of(entry.name);
    if (!owner) continue;  // a writer's temporary, one set aside, or not ours
    if (still_runs(owner->first, owner->second)) continue;
    const auto file = folder / entry.name;
    auto bytes = fs::read_state_file(file, fs::k_state_file_limit);
    if (!bytes && bytes.error().kind == fs::ReadError::Kind::missing) continue;  // settled by another start
    std::optional<AtWorkFile> read;
    std::string why;
    if (!bytes)
      why = "could not be read (" + bytes.error().reason + ")";
    else if (auto parsed = json::read_text<AtWorkFile>(*bytes); !parsed)
      why = "does not read as a run's programs (" + parsed.error() + ")";
    else
      read = std::move(*parsed);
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
    bool settled = true;
    for (const ProgramAtWork& program : read->programs) {
      if (live.contains(program.session)) continue;
      // Start times count from the boot: after another boot nothing of an earlier one runs.
      ProgramLeft left = read->boot == boot && !boot.empty() ? settle(program, options.limit)
                                                             : ProgramLeft{program, ProgramLeft::Found::ended, {}};
      if (left.found == ProgramLeft::Found::still_running) settled = false;
      found.insert_or_assign(program.session, std::move(left));
    }
    // What still runs is looked at again at the next start.
    if (settled) (void)fs::remove_entry(file);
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
