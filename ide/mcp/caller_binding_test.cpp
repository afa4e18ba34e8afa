#include "ide/mcp/caller_binding.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/events/audit_log.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// A machine of fixed processes: the session's program 100 with its child 101 and grandchild 102,
// a foreign shell 200 under init, and 300 whose recorded parent 301 started after it (a reused id).
// The caller's end of each connection is a socket of its own, named by the caller's port, and held
// by `caller`; the machine counts what the binding reads of it.
struct Machine {
  testing::TempDir dir;
  std::optional<std::uint32_t> caller = 102;
  bool listed = true;  // whether the connection is in the system's table
  std::optional<std::string> table_error;
  std::vector<platform::ProcessRecord> processes = {
      {.pid = 1, .parent_pid = 1, .started = 1, .name = "init"},
      {.pid = 100, .parent_pid = 1, .started = 10, .name = "claude"},
      {.pid = 101, .parent_pid = 100, .started = 11, .name = "node"},
      {.pid = 102, .parent_pid = 101, .started = 11, .name = "curl"},
      {.pid = 200, .parent_pid = 1, .started = 12, .name = "bash"},
      {.pid = 300, .parent_pid = 301, .started = 20, .name = "curl"},
      {.pid = 301, .parent_pid = 100, .started = 30, .name = "sh"},
  };
  int snapshots = 0;
  int own_reads = 0;
  int file_looks = 0;  // processes whose open files were looked at (a whole search counts one)

  BindingSources sources() {
    BindingSources s;
    s.own_processes = [this](const Session&) {
      ++own_reads;
      return std::vector<std::uint32_t>{100};
    };
    s.connection_socket =
        [this](const platform::TcpEnds& ends) -> std::expected<std::optional<platform::TcpSocket>, std::string> {
      if (table_error) return std::unexpected(*table_error);
      if (!listed) return std::nullopt;
      return platform::TcpSocket{ends.local_port, ends.local_port};
    };
    s.holds_socket = [this](std::uint32_t pid, const platform::TcpSocket&) {
      ++file_looks;
      return caller == pid;
    };
    s.socket_owner = [this](const platform::TcpSocket&, std::span<const std::uint32_t>) {
      ++file_looks;
      return caller;
    };
    s.processes = [this] {
      ++snapshots;
      return processes;
    };
    s.audit_folder = dir.path();
    return s;
  }
  std::vector<AuditEntry> audit() {
    std::vector<AuditEntry> entries;
    if (!std::filesystem::exists(dir / "audit.jsonl")) return entries;
    const std::string text = testing::read_file(dir / "audit.jsonl");
    for (std::size_t start = 0; start < text.size();) {
      const auto end = text.find('\n', start);
      entries.push_back(*json::read_text<AuditEntry>(text.substr(start, end - start)));
      start = end + 1;
    }
    return entries;
  }
};

Session session() {
  Session s;
  s.id = "s1";
  s.label = "Helper · web";
  return s;
}

TEST(CallerBinding, TheFirstCallFromBelowTheProgramIsNotedOnceAndLaterCallsReadNoProcess) {
  Machine machine;
  CallerBindings bindings;
  for (int call = 0; call < 101; ++call) bind_caller_process(bindings, session(), {40000, 5123}, machine.sources());
  const auto entries = machine.audit();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].verdict, k_bound_verdict);
  EXPECT_EQ(entries[0].words, "process 102");
  EXPECT_EQ(entries[0].tool, "(any tool)");
  EXPECT_EQ(entries[0].session, "s1");
  // Only the first call looked for the caller, the session's processes and the process table.
  EXPECT_EQ(machine.file_looks, 1);
  EXPECT_EQ(machine.own_reads, 1);
  EXPECT_EQ(machine.snapshots, 1);

  // The bound process on a new connection is found among the bound ones: one look at its files.
  bind_caller_process(bindings, session(), {40002, 5123}, machine.sources());
  EXPECT_EQ(machine.file_looks, 2);
  EXPECT_EQ(machine.own_reads, 1);

  // Another process of the session later is bound without a second entry.
  machine.caller = 100;
  bind_caller_process(bindings, session(), {40001, 5123}, machine.sources());
  EXPECT_EQ(machine.audit().size(), 1u);
  EXPECT_EQ(machine.snapshots, 1);
}

TEST(CallerBinding, OnceItsProgramIsBoundTheSessionsKeyFromAForeignProcessIsStillDetectedEveryCall) {
  Machine machine;
  CallerBindings bindings;
  bind_caller_process(bindings, session(), {40000, 5123}, machine.sources());
  // The foreign shell calls with the session's key on a connection of its own, twice.
  machine.caller = 200;
  for (int call = 0; call < 2; ++call) bind_caller_process(bindings, session(), {41000, 5123}, machine.sources());
  const auto entries = machine.audit();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].verdict, k_detected_verdict);
  EXPECT_EQ(entries[2].verdict, k_detected_verdict);
  // A socket found bound for one session is looked up again for another.
  machine.caller = 102;
  Session other = session();
  other.id = "s2";
  const int looks = machine.file_looks;
  bind_caller_process(bindings, other, {40000, 5123}, machine.sources());
  EXPECT_GT(machine.file_looks, looks);
  EXPECT_EQ(machine.audit().back().session, "s2");
}

TEST(CallerBinding, AForeignCallerIsNotedEveryTimeWithTheChainAboveIt) {
  struct Case {
    std::string_view label;
    std::uint32_t caller;
    std::string chain;
  };
  for (const auto& c : std::vector<Case>{
           {"a shell of its own", 200, "bash (200) \u2190 init (1)"},
           {"below a reused parent id", 300, "curl (300) \u2190 sh (301) \u2190 claude (100) \u2190 init (1)"},
           {"gone before the snapshot", 999, ""}}) {
    Machine machine;
    machine.caller = c.caller;
    CallerBindings bindings;
    bind_caller_process(bindings, session(), {40000, 5123}, machine.sources());
    bind_caller_process(bindings, session(), {40000, 5123}, machine.sources());
    const auto entries = machine.audit();
    ASSERT_EQ(entries.size(), 2u) << c.label;
    EXPECT_EQ(entries[1].verdict, k_detected_verdict) << c.label;
    EXPECT_EQ(entries[1].words, "the call came from " + c.chain +
                                    " \u2014 not this session's process or below it (1 processes of its own)")
        << c.label;
  }
}

TEST(CallerBinding, ASessionFirstNotedAsNotReadNeverGetsABoundEntry) {
  Machine machine;
  CallerBindings bindings;
  machine.table_error = "the system would not list its connections (Permission denied (os error 13))";
  bind_caller_process(bindings, session(), {40000, 5123}, machine.sources());
  machine.table_error.reset();
  machine.caller.reset();
  bind_caller_process(bindings, session(), {40000, 5123}, machine.sources());
  machine.caller = 102;
  bind_caller_process(bindings, session(), {40000, 5123}, machine.sources());
  const auto entries = machine.audit();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].verdict, k_not_read_verdict);
  EXPECT_EQ(entries[0].words, "the system would not list its connections (Permission denied (os error 13))");

  Machine unlisted;
  unlisted.listed = false;
  CallerBindings fresh;
  bind_caller_process(fresh, session(), {40000, 5123}, unlisted.sources());
  EXPECT_EQ(unlisted.audit().at(0).words, "no connection from port 40000 to 5123 was listed");

  Machine unheld;
  unheld.caller.reset();
  CallerBindings other;
  bind_caller_process(other, session(), {40000, 5123}, unheld.sources());
  EXPECT_EQ(unheld.audit().at(0).words, "no process that can be seen holds the connection from port 40000 to 5123");
}

}  // namespace
}  // namespace morvik::ide
