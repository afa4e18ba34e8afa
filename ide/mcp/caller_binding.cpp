#include "ide/mcp/caller_binding.hpp"

#include <algorithm>
#include <unordered_map>

#include "ide/events/audit_log.hpp"

namespace morvik::ide {
namespace {

constexpr int k_walk_limit = 64;
constexpr int k_chain_limit = 12;

using Table = std::unordered_map<std::uint32_t, const platform::ProcessRecord*>;

const platform::ProcessRecord* find(const Table& table, std::uint32_t pid) {
  auto it = table.find(pid);
  return it == table.end() ? nullptr : it->second;
}

// Whether walking up from the caller reaches one of the own processes, through parents that did
// not start after their children.
bool descends_from(std::uint32_t caller, const std::vector<std::uint32_t>& own, const Table& table) {
  std::uint32_t current = caller;
  for (int step = 0; step < k_walk_limit; ++step) {
    if (std::ranges::find(own, current) != own.end()) return true;
    const auto* entry = find(table, current);
    if (!entry) return false;
    const auto* parent = find(table, entry->parent_pid);
    if (!parent || parent->pid == current) return false;
    if (entry->started != 0 && parent->started > entry->started) return false;
    current = parent->pid;
  }
  return false;
}

std::string chain_of(std::uint32_t caller, const Table& table) {
  std::string chain;
  std::uint32_t current = caller;
  for (int step = 0; step < k_chain_limit; ++step) {
    const auto* entry = find(table, current);
    if (!entry) break;
    if (!chain.empty()) chain += " \u2190 ";
    chain += entry->name + " (" + std::to_string(entry->pid) + ")";
    if (entry->parent_pid == current) break;
    current = entry->parent_pid;
  }
  return chain;
}

void write(const BindingSources& sources, const Session& session, std::string_view verdict, std::string words) {
  auto entry = new_audit_entry(session.id, session.label, "(any tool)", "", std::string(verdict));
  entry.words = std::move(words);
  append_audit_entry(sources.audit_folder, std::move(entry));
}

}  // namespace

bool CallerBindings::bound(const std::string& session, std::uint32_t pid) {
  auto sets = sets_.lock_anyway();
  return sets->bound.contains({session, pid});
}

void CallerBindings::bind(const std::string& session, std::uint32_t pid) {
  auto sets = sets_.lock_anyway();
  sets->bound.insert({session, pid});
}

bool CallerBindings::note_binding_once(const std::string& session) {
  auto sets = sets_.lock_anyway();
  return sets->noted.insert(session).second;
}

void bind_caller_process(CallerBindings& bindings, const Session& session, const platform::TcpEnds& caller_end,
                         const BindingSources& sources) {
  const std::vector<std::uint32_t> own =
      sources.own_processes ? sources.own_processes(session) : std::vector<std::uint32_t>{};

  auto owner = sources.connection_owner(caller_end, own);
  std::optional<std::string> reason;
  if (!owner)
    reason = owner.error();
  else if (!owner->has_value())
    reason = "no connection from port " + std::to_string(caller_end.local_port) + " to " +
             std::to_string(caller_end.remote_port) + " was listed";
  if (reason) {
    if (bindings.note_binding_once(session.id)) write(sources, session, k_not_read_verdict, *reason);
    return;
  }
  const std::uint32_t caller = **owner;
  if (bindings.bound(session.id, caller)) return;

  bool ours = std::ranges::find(own, caller) != own.end();
  if (!ours) {
    const auto processes = sources.processes ? sources.processes() : std::vector<platform::ProcessRecord>{};
    Table table;
    for (const auto& process : processes) table.emplace(process.pid, &process);
    ours = descends_from(caller, own, table);
    if (!ours) {
      write(sources, session, k_detected_verdict,
            "the call came from " + chain_of(caller, table) + " \u2014 not this session's process or below it (" +
                std::to_string(own.size()) + " processes of its own)");
      return;
    }
  }
  bindings.bind(session.id, caller);
  if (bindings.note_binding_once(session.id))
    write(sources, session, k_bound_verdict, "process " + std::to_string(caller));
}

}  // namespace morvik::ide
