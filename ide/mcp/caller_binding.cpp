/*
 * Finds which process made a call and records whether it belongs to the calling session.
 * bind_caller_process goes from the connection to its socket, from the socket to the process
 * holding it, and from there up the parent processes to one of the session's own. CallerBindings
 * remembers what passed, so later calls can stop early. It locks anew in each method, which leaves
 * the slow reads between them outside the lock.
 */
#include "ide/mcp/caller_binding.hpp"

#include <algorithm>
#include <unordered_map>

#include "ide/events/audit_log.hpp"

namespace morvik::ide {
namespace {

// Bounds the climb, so parent links that form a loop cannot keep it going. The caller and at most
// 63 ancestors are compared.
constexpr int k_walk_limit = 64;
constexpr int k_chain_limit = 12;
// Bound sockets remembered at once: more than a server's connections.
constexpr std::size_t k_remembered_sockets = 1024;

using Table = std::unordered_map<std::uint32_t, const platform::ProcessRecord*>;

const platform::ProcessRecord* find(const Table& table, std::uint32_t pid) {
  auto it = table.find(pid);
  return it == table.end() ? nullptr : it->second;
}

// Whether walking up from the caller reaches one of the own processes, through parents that did
// not start after their children.
bool descends_from(std::uint32_t caller, const std::vector<std::uint32_t>& own, const Table& table) {
  // The caller itself is compared first, so one of the own processes passes even if the table has
  // no entry for it.
  std::uint32_t current = caller;
  for (int step = 0; step < k_walk_limit; ++step) {
    if (std::ranges::find(own, current) != own.end()) return true;
    const auto* entry = find(table, current);
    if (!entry) return false;
    const auto* parent = find(table, entry->parent_pid);
    if (!parent || parent->pid == current) return false;
    // Process ids are reused, so a recorded parent id may by now belong to an unrelated process. A
    // child started at 500 whose parent entry started at 900 ends the walk with false. A child
    // start of 0 skips the comparison.
    if (entry->started != 0 && parent->started > entry->started) return false;
    current = parent->pid;
  }
  return false;
}

// Builds the text for the audit log, caller first: process 30 named "b" under process 20 named "a"
// gives "b (30) ← a (20)". It stops at an id the table lacks, at a process that is its own parent,
// or after 12 entries. Start times are not compared here, so it may run further than descends_from
// did.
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

std::vector<std::uint32_t> CallerBindings::bound_processes(const std::string& session) {
  auto sets = sets_.lock_anyway();
  std::vector<std::uint32_t> pids;
  // Pairs sort by session and then by process id, so one session's entries lie side by side. With
  // {a,7}, {b,3}, {b,9}, {c,1}, asking for b starts at {b,3}, collects 3 and 9 and stops at c.
  for (auto it = sets->bound.lower_bound({session, 0}); it != sets->bound.end() && it->first == session; ++it)
    pids.push_back(it->second);
  return pids;
}

void CallerBindings::bind(const std::string& session, std::uint32_t pid, std::optional<std::uint64_t> socket_cookie) {
  auto sets = sets_.lock_anyway();
  sets->bound.insert({session, pid});
  if (!socket_cookie) return;
  // A known cookie is given the new session but keeps its place in the queue. Each cookie is thus
  // queued once, and the map and the queue hold the same set; the 1025th new one pushes out the
  // oldest.
  if (!sets->sockets.insert_or_assign(*socket_cookie, session).second) return;
  sets->socket_order.push_back(*socket_cookie);
  if (sets->socket_order.size() > k_remembered_sockets) {
    sets->sockets.erase(sets->socket_order.front());
    sets->socket_order.pop_front();
  }
}

bool CallerBindings::bound_socket(const std::string& session, std::uint64_t socket_cookie) {
  auto sets = sets_.lock_anyway();
  const auto it = sets->sockets.find(socket_cookie);
  return it != sets->sockets.end() && it->second == session;
}

bool CallerBindings::note_binding_once(const std::string& session) {
  auto sets = sets_.lock_anyway();
  return sets->noted.insert(session).second;
}

void bind_caller_process(CallerBindings& bindings, const Session& session, const platform::TcpEnds& caller_end,
                         const BindingSources& sources) {
  // Shares its once-per-session mark with the bound verdict below: whichever comes first is
  // written, and the other is then left out for that session.
  const auto not_read = [&](const std::string& reason) {
    if (bindings.note_binding_once(session.id)) write(sources, session, k_not_read_verdict, reason);
  };
  const std::string ports = std::to_string(caller_end.local_port) + " to " + std::to_string(caller_end.remote_port);
  // Two levels of result: an error means the connections could not be read, an empty optional
  // means the read worked but did not list this one.
  const auto listed = sources.connection_socket(caller_end);
  if (!listed) return not_read(listed.error());
  if (!*listed) return not_read("no connection from port " + ports + " was listed");
  const platform::TcpSocket& socket = **listed;
  if (socket.cookie && bindings.bound_socket(session.id, *socket.cookie)) return;

  // Who holds the socket: the session's bound processes are looked at first, then its own
  // processes (read once, only when needed) and every other.
  std::optional<std::vector<std::uint32_t>> own;
  const auto own_processes = [&]() -> const std::vector<std::uint32_t>& {
    if (!own) own = sources.own_processes ? sources.own_processes(session) : std::vector<std::uint32_t>{};
    return *own;
  };
  std::optional<std::uint32_t> caller;
  for (const std::uint32_t pid : bindings.bound_processes(session.id)) {
    if (sources.holds_socket(pid, socket)) {
      caller = pid;
      break;
    }
  }
  if (!caller) caller = sources.socket_owner(socket, own_processes());
  if (!caller) return not_read("no process that can be seen holds the connection from port " + ports);

  const bool bound_before = bindings.bound(session.id, *caller);
  if (!bound_before && std::ranges::find(own_processes(), *caller) == own_processes().end()) {
    const auto processes = sources.processes ? sources.processes() : std::vector<platform::ProcessRecord>{};
    Table table;
    // The table points into the processes vector, so both must stay in the same scope.
    for (const auto& process : processes) table.emplace(process.pid, &process);
    if (!descends_from(*caller, own_processes(), table)) {
      // Written on every such call, without the once-per-session mark. Returning before bind
      // leaves the pair unbound, so the next call is checked in full again.
      write(sources, session, k_detected_verdict,
            "the call came from " + chain_of(*caller, table) + " \u2014 not this session's process or below it (" +
                std::to_string(own_processes().size()) + " processes of its own)");
      return;
    }
  }
  // Also runs for a process bound earlier, so that the cookie of its new connection is remembered
  // and the next call on it returns early.
  bindings.bind(session.id, *caller, socket.cookie);
  if (!bound_before && bindings.note_binding_once(session.id))
    write(sources, session, k_bound_verdict, "process " + std::to_string(*caller));
}

}  // namespace morvik::ide
