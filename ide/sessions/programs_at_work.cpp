#include "ide/sessions/programs_at_work.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "platform/job.hpp"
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

// The processes the session's program marked as its own (its session id in their environment) that
// started no earlier than it: what left its group (a daemon that called setsid) carries the mark too.
std::vector<platform::ProcessHandle> marked(const ProgramAtWork& program) {
  auto found = platform::processes_with_environment("MORVIK_SESSION=" + program.session);
  std::erase_if(found, [&](const platform::ProcessHandle& h) { return h.started() < program.started; });
  return found;
}

// Ends what `marked` finds: asked first, killed after the grace, within `deadline`. True when none is left.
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
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The group led by the program's first process, found by that process's start: after its leader
  // has gone its members still carry its number, and a later owner of the number started later.
  const platform::Job job(program.group, program.started, 0);
  if (job.processes().empty() && marked(program).empty()) return left;
  const bool group_ended = job.terminate(limit);
  if (end_marked(program, deadline) && group_ended) {
    left.found = ProgramLeft::Found::ended_now;
    return left;
  }
  left.found = ProgramLeft::Found::still_running;
  for (const platform::ProcessRecord& record : job.processes()) left.running.push_back(record.pid);
  for (const platform::ProcessHandle& h : marked(program))
    if (std::ranges::find(left.running, h.pid()) == left.running.end()) left.running.push_back(h.pid());
  if (left.running.empty()) left.found = ProgramLeft::Found::ended_now;  // it went just after the limit
  return left;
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

ProgramsLeft settle_programs_left(const std::filesystem::path& data_folder, std::chrono::milliseconds limit) {
  ProgramsLeft found;
  const auto folder = data_folder / std::string(k_programs_at_work_folder);
  auto entries = fs::list_folder(folder);
  if (!entries) return found;
  const std::string boot = platform::boot_id();
  for (const fs::FolderEntry& entry : *entries) {
    if (entry.type != std::filesystem::file_type::regular) continue;
    const auto owner = owner_of(entry.name);
    if (!owner) continue;  // a writer's temporary, or not ours
    if (still_runs(owner->first, owner->second)) continue;
    const auto file = folder / entry.name;
    std::optional<AtWorkFile> read;
    if (auto bytes = fs::read_state_file(file, fs::k_state_file_limit))
      if (auto parsed = json::read_text<AtWorkFile>(*bytes)) read = std::move(*parsed);
    bool settled = true;
    if (read) {
      for (const ProgramAtWork& program : read->programs) {
        // Start times count from the boot: after another boot nothing of an earlier one runs.
        ProgramLeft left = read->boot == boot && !boot.empty() ? settle(program, limit)
                                                               : ProgramLeft{program, ProgramLeft::Found::ended, {}};
        if (left.found == ProgramLeft::Found::still_running) settled = false;
        found.insert_or_assign(program.session, std::move(left));
      }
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
