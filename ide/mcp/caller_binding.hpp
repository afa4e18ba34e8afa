#pragma once
// Tying each call of the tool server to the process that made it: the process at the other end of
// the TCP connection is looked up, checked against the session's own processes and their
// descendants, and the outcome is written to the audit log. The outcome never changes the answer:
// a call from a foreign process is noted as detected and still served.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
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

// The pairs (session id, process id) that passed, and the sessions whose first outcome was written.
// In memory for the life of the server; one lock for both, never held across a table read.
class CallerBindings {
 public:
  bool bound(const std::string& session, std::uint32_t pid);
  void bind(const std::string& session, std::uint32_t pid);
  // True the first time for a session id, false afterwards.
  bool note_binding_once(const std::string& session);

 private:
  struct Sets {
    std::set<std::pair<std::string, std::uint32_t>> bound;
    std::set<std::string> noted;
  };
  sync::Poisonable<Sets> sets_;
};

// What the binding reads of the machine; the defaults read the real one.
struct BindingSources {
  // The session's own processes: its terminal's process tree, then what the structured route runs.
  std::function<std::vector<std::uint32_t>(const Session&)> own_processes;
  // The owner of the caller's end of the connection (see platform::tcp_connection_owner).
  std::function<std::expected<std::optional<std::uint32_t>, std::string>(const platform::TcpEnds&,
                                                                         std::span<const std::uint32_t>)>
      connection_owner;
  std::function<std::vector<platform::ProcessRecord>()> processes;
  std::filesystem::path audit_folder;  // where audit.jsonl is appended
};

// Checks the caller of one POST and writes what the audit log needs: the first outcome of a
// session ("bound …" or "binding not read"), and every detection. Blocks while it reads the
// system's tables; safe from any thread.
// `caller` is the connection as the caller holds it: its port and address first, the server's after.
void bind_caller_process(CallerBindings& bindings, const Session& session, const platform::TcpEnds& caller,
                         const BindingSources& sources);

}  // namespace morvik::ide
