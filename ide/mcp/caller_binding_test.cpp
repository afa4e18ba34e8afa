#include "ide/mcp/caller_binding.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/events/audit_log.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// A machine of fixed processes: the session's program 100 with its child 101 and grandchild 102,
// a foreign shell 200 under init, and 300 whose recorded parent 301 started after it (a reused id).
struct Machine {
  testing::TempDir dir;
  std::optional<std::uint32_t> caller = 102;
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

  BindingSources sources() {
    BindingSources s;
    s.own_processes = [](const Session&) { return std::vector<std::uint32_t>{100}; };
    s.connection_owner =
        [this](const platform::TcpEnds&,
               std::span<const std::uint32_t>) -> std::expected<std::optional<std::uint32_t>, std::string> {
      if (table_error) return std::unexpected(*table_error);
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

TEST(CallerBinding, TheFirstCallFromBelowTheProgramIsNotedOnceAndLaterCallsCostNoSnapshot) {
  Machine machine;
  CallerBindings bindings;
  for (int call = 0; call < 101; ++call) bind_caller_process(bindings, session(), {40000, 5123}, machine.sources());
  const auto entries = machine.audit();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].verdict, k_bound_verdict);
  EXPECT_EQ(entries[0].words, "process 102");
  EXPECT_EQ(entries[0].tool, "(any tool)");
  EXPECT_EQ(entries[0].session, "s1");
  EXPECT_EQ(machine.snapshots, 1);

  // Another process of the session later is bound without a second entry.
  machine.caller = 100;
  bind_caller_process(bindings, session(), {40001, 5123}, machine.sources());
  EXPECT_EQ(machine.audit().size(), 1u);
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
  unlisted.caller.reset();
  CallerBindings fresh;
  bind_caller_process(fresh, session(), {40000, 5123}, unlisted.sources());
  EXPECT_EQ(unlisted.audit().at(0).words, "no connection from port 40000 to 5123 was listed");
}

}  // namespace
}  // namespace morvik::ide
