#pragma once
// Tying each call of the tool server to the process that made it: the process at the other end of
// the TCP connection is looked up, checked against the session's own processes and their
// descendants, and the outcome is written to the audit log. The outcome never changes the answer:
// a call from a foreign process is noted as detected and still served.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/agents/session_record.hpp"
#include "platform/process_table.hpp"
#include "platform/tcp_table.hpp"

namespace morvik::ide {

inline constexpr std::string_view k_bound_verdict = "bound to its process (first call seen)";
inline constexpr std::string_view k_detected_verdict = "detected: not its process (not enforced yet)";
inline constexpr std::string_view k_not_read_verdict = "binding not read";

// The pairs (session id, process id) that passed, and the sessions whose first outcome was written,
// in memory for the life of the server; and the sockets lately found held by a bound process of a
// session, so that a bound caller's next call on the same connection reads no process's files.
// One lock for all, never held across a table read.
class CallerBindings {
 public:
  bool bound(const std::string& session, std::uint32_t pid);
  // The processes bound for the session, lowest id first.
  std::vector<std::uint32_t> bound_processes(const std::string& session);
  // Binds the pair, and remembers that the socket of that cookie is the caller's.
  void bind(const std::string& session, std::uint32_t pid, std::optional<std::uint64_t> socket_cookie = std::nullopt);
  // Whether the socket of that cookie was found held by a process bound for the session.
  bool bound_socket(const std::string& session, std::uint64_t socket_cookie);
  // True the first time for a session id, false afterwards.
  bool note_binding_once(const std::string& session);

 private:
  struct Sets {
    std::set<std::pair<std::string, std::uint32_t>> bound;
    std::set<std::string> noted;
    // The latest bound sockets by cookie, with the session each is bound for; the oldest is
    // forgotten first (a forgotten one is looked up again).
    std::map<std::uint64_t, std::string> sockets;
    std::deque<std::uint64_t> socket_order;
  };
  sync::Poisonable<Sets> sets_;
};

// What the binding reads of the machine (tool_server.cpp fills it with the real one's readers).
struct BindingSources {
  // The session's own processes: its terminal's process tree, then what the structured route runs.
  std::function<std::vector<std::uint32_t>(const Session&)> own_processes;
  // The socket of the caller's end of the connection: one read of the system's connections, made
  // for every call (see platform::tcp_connection_socket).
  std::function<std::expected<std::optional<platform::TcpSocket>, std::string>(const platform::TcpEnds&)>
      connection_socket;
  // Whether a process holds the socket, and which one does, the likely ones looked at first (see
  // platform::process_holds_socket and platform::tcp_socket_owner).
  std::function<bool(std::uint32_t, const platform::TcpSocket&)> holds_socket;
  std::function<std::optional<std::uint32_t>(const platform::TcpSocket&, std::span<const std::uint32_t>)> socket_owner;
  std::function<std::vector<platform::ProcessRecord>()> processes;
  std::filesystem::path audit_folder;  // where audit.jsonl is appended
};

// Checks the caller of one POST and writes what the audit log needs: the first outcome of a
// session ("bound …" or "binding not read"), and every detection. Blocks while it reads the
// system's tables; safe from any thread. A caller already bound costs one read of the system's
// connections when it calls again on the same connection, and a look at the files of the session's
// bound processes on a new one; the session's own processes and the process table are read only
// for a caller not bound yet.
// `caller` is the connection as the caller holds it: its port and address first, the server's after.
void bind_caller_process(CallerBindings& bindings, const Session& session, const platform::TcpEnds& caller,
                         const BindingSources& sources);

}  // namespace morvik::ide
