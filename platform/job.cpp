#include "platform/job.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace morvik::platform {
namespace {

constexpr std::chrono::milliseconds k_grace{500};

}  // namespace

std::vector<ProcessRecord> Job::members_of(const std::vector<ProcessRecord>& table) const {
  const auto self = static_cast<std::uint32_t>(::getpid());
  // Once the leader has ended its id may come back as the leader of an unrelated new session or
  // group; the old one's processes all started before that newcomer did.
  std::uint64_t session_cutoff = std::numeric_limits<std::uint64_t>::max();
  for (const ProcessRecord& r : table) {
    if (r.pid == leader_ && r.started != leader_started_) session_cutoff = r.started;
  }
  std::vector<char> member(table.size(), 0);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ProcessRecord& r = table[i];
    if (r.pid == self || r.started < leader_started_) continue;
    const bool in_session = (r.session_id == leader_ || r.group == leader_) && r.started < session_cutoff;
    const bool on_terminal = terminal_ != 0 && r.terminal == terminal_;
    member[i] = in_session || on_terminal;
  }
  // Holding the terminal open is the costly test (a look at every open file), so it is asked only
  // of the processes not already known to belong.
  if (terminal_ != 0) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const ProcessRecord& r = table[i];
      if (member[i] || r.pid == self || r.started < leader_started_ || !r.alive()) continue;
      member[i] = holds_device(r.pid, terminal_);
    }
  }
  // Whatever descends from a member belongs too (a daemon that closed the terminal but whose
  // parent is still here). The table is in id order, but ids wrap, so repeat until nothing grows.
  std::unordered_map<std::uint32_t, std::size_t> index_of;
  for (std::size_t i = 0; i < table.size(); ++i) index_of.emplace(table[i].pid, i);
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (member[i] || table[i].pid == self || table[i].started == 0) continue;
      const auto parent = index_of.find(table[i].parent_pid);
      if (parent == index_of.end() || !member[parent->second]) continue;
      if (table[parent->second].started > table[i].started) continue;
      member[i] = 1;
      grew = true;
    }
  }
  std::vector<ProcessRecord> out;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (member[i] && table[i].alive()) out.push_back(table[i]);
  }
  return out;
}

std::vector<ProcessRecord> Job::processes() const { return members_of(list_processes()); }

std::vector<ProcessHandle> Job::open_members() const {
  std::vector<ProcessHandle> handles;
  for (const ProcessRecord& r : processes()) {
    if (auto h = ProcessHandle::open(r.pid, r.started)) handles.push_back(std::move(*h));
  }
  return handles;
}

bool Job::terminate(std::chrono::milliseconds limit) const {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + limit;
  std::vector<ProcessHandle> handles;
  std::vector<ProcessHandle> stopped;
  for (const ProcessRecord& r : processes()) {
    auto h = ProcessHandle::open(r.pid, r.started);
    if (!h) continue;
    // A stopped process acts on SIGTERM only once it runs again. Only those are woken: a running
    // full-screen program answers SIGCONT by drawing its whole screen again, over what it had.
    if (r.state == 'T' || r.state == 't') {
      if (auto again = ProcessHandle::open(r.pid, r.started)) stopped.push_back(std::move(*again));
    }
    handles.push_back(std::move(*h));
  }
  if (handles.empty()) return true;
  for (const ProcessHandle& h : handles) h.signal(SIGTERM);
  for (const ProcessHandle& h : stopped) h.signal(SIGCONT);
  wait_all_ended(handles, std::min(deadline, start + std::min(k_grace, limit / 4)));
  // Anything still there (or started meanwhile) is killed; members are looked for again until a
  // look finds none, since a dying parent may have forked once more.
  for (;;) {
    handles = open_members();
    if (handles.empty()) return true;
    for (const ProcessHandle& h : handles) h.signal(SIGKILL);
    if (!wait_all_ended(handles, deadline)) return false;
  }
}

void Job::kill_now() const {
  for (const ProcessHandle& h : open_members()) h.signal(SIGKILL);
}

}  // namespace morvik::platform
