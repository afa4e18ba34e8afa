/*
 * Checks how process memory is shared out among owners, first on a hand-made process table and
 * then on real processes. The first half passes fixed inputs to sample_from and reads the one
 * sample three ways: as nodes, as the Markdown table and as JSON. The second half spawns a shell
 * tree and a lone process, ties each to a registered session through a terminal's job, and calls
 * the memory commands by name. Session and terminal share one id there, and both must be in place
 * before the commands run.
 */
#include "ide/machine/memory_sample.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "ide/command/registry.hpp"
#include "ide/machine/machine_command_table.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/terminal/terminal.hpp"
#include "platform/job.hpp"
#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

platform::ProcessRecord proc(std::uint32_t pid, std::uint32_t parent, std::uint64_t started, std::string name,
                             std::optional<std::uint64_t> bytes) {
  platform::ProcessRecord p;
  p.pid = pid, p.parent_pid = parent, p.started = started, p.name = std::move(name), p.private_bytes = bytes;
  p.state = 'S';
  return p;
}

std::vector<std::string> labels(const MemorySample& s) {
  std::vector<std::string> out;
  for (const auto& n : s.nodes) out.push_back(n.label);
  return out;
}

TEST(MemorySample, EveryProcessGoesToOneOwnerInOrder) {
  MemoryInputs in;
  in.own_pid = 100;
  in.keeper_pid = 105;
  // Descent takes more than a parent's pid: 111 (started 13) belongs to 110 (started 12), while
  // 112 (started 5) names the same parent but is older than it, so it falls to other apps.
  in.table = {
      proc(1, 0, 1, "systemd", 1 << 20),
      proc(100, 1, 10, "morvik-ide", 50 << 20),
      proc(101, 100, 11, "WebKitWebProcess", 30 << 20),
      proc(102, 100, 11, "WebKitNetworkProcess", 5 << 20),
      proc(105, 100, 10, "morvik-keeper", 1 << 20),  // the program's own keeper
      proc(110, 100, 12, "bash", 2 << 20),           // a session's shell
      proc(111, 110, 13, "node", 40 << 20),          // started by it
      proc(112, 110, 5, "reused", 9 << 20),          // names the shell but is older: not its child
      proc(120, 100, 14, "git", 3 << 20),            // started by the program, no owner
      proc(121, 100, 14, "git", std::nullopt),       // the same, unreadable
      proc(130, 1, 15, "firefox", 300 << 20),
      proc(131, 1, 15, "sshd", std::nullopt),
  };
  // Owner s1 also claims 101, a window process, to show that the window keeps it. Owner s2 is
  // known by 999, which the table lacks, so it must give no node and add nothing to Shop.
  in.owners = {{"s1", "helper | one", {110, 101}, "Shop"}, {"s2", "no processes", {999}, "Shop"}};
  in.kernel = KernelMemory{7 << 20, 1 << 20};
  const MemorySample s = sample_from(in);
  EXPECT_EQ(labels(s), (std::vector<std::string>{
                           "Morvik's core", "Morvik's keeper (it ends what Morvik started when Morvik closes)",
                           "extensions (inside the core: not split)", "window · web content", "window · network",
                           "helper | one", "started by Morvik, owner unknown · git", "other apps",
                           "not readable (the system would not let these be read)", "Linux kernel · slab caches",
                           "Linux kernel · page tables"}));
  EXPECT_EQ(s.nodes[1].kind, MemoryKind::core);
  EXPECT_EQ(s.nodes[1].pids, (std::vector<std::uint32_t>{105}));
  const MemoryNode& helper = s.nodes[5];
  EXPECT_EQ(helper.pids, (std::vector<std::uint32_t>{110, 111})) << "the window process stays the window's";
  EXPECT_EQ(helper.private_bytes, 42u << 20);
  EXPECT_EQ(helper.session, "s1");
  const MemoryNode& git = s.nodes[6];
  EXPECT_EQ(git.pids, (std::vector<std::uint32_t>{120, 121}));
  // Both git processes share one node by name. The readable one gives the 3 MiB and the other is
  // counted as unreadable, so a partly read node still has a figure.
  EXPECT_EQ(git.private_bytes, 3u << 20);
  EXPECT_EQ(git.unreadable, 1u);
  EXPECT_EQ(s.nodes[7].pids, (std::vector<std::uint32_t>{1, 112, 130}));
  EXPECT_EQ(s.nodes[8].pids, (std::vector<std::uint32_t>{131}));
  EXPECT_EQ(s.nodes[8].private_bytes, std::nullopt);
  // Core 50, keeper 1, windows 30 and 5, helper 42 and git 3 make 131 MiB, which the JSON at the
  // end must give as 137363456 bytes.
  EXPECT_EQ(s.ide_bytes, (50u + 1 + 30 + 5 + 42 + 3) << 20) << "other apps and the kernel are not the program's";
  ASSERT_EQ(s.projects.size(), 1u);
  EXPECT_EQ(s.projects[0].private_bytes, 42u << 20);

  const std::string table = memory_audit_table(s, 1700000000, "0.2.7");
  // Megabytes are bytes divided by 2^20 with one decimal, so 50 << 20 prints as 50.0. A node
  // without a figure prints a dash, since 0.0 would claim that it was measured.
  EXPECT_TRUE(table.starts_with(
      "Sampled: 2023-11-14 22:13:20 UTC · Morvik IDE 0.2.7\n\n| Owner | Kind | Processes | Private MB |\n"
      "|---|---|---|---|\n| Morvik's core | core | 1 | 50.0 |\n"
      "| Morvik's keeper (it ends what Morvik started when Morvik closes) | core | 1 | 1.0 |\n"
      "| extensions (inside the core: not split) | extensions | 0 | \u2014 |\n"))
      << table;
  // The bar in the label becomes a slash because a bar would start a new Markdown column; the JSON
  // below keeps the label as it was given.
  EXPECT_NE(table.find("| helper / one (Shop) | helper | 2 | 42.0 |\n"), std::string::npos) << table;
  EXPECT_NE(table.find("| not readable (the system would not let these be read) | not readable | 1 | \u2014 |\n"),
            std::string::npos);
  EXPECT_TRUE(table.ends_with("| Linux kernel · page tables | Linux kernel | 0 | 1.0 |\n")) << table;
  const std::string json = memory_usage_json(s);
  EXPECT_NE(
      json.find(
          R"({"kind":"helper","label":"helper | one","project":"Shop","session":"s1","pids":[110,111],"privateBytes":44040192,"unreadable":0})"),
      std::string::npos)
      << json;
  // The raw string needs its delimiter x: the label ends in a closing bracket followed by a quote,
  // which would end a plain raw string in the middle of the text.
  EXPECT_NE(
      json.find(
          R"x({"kind":"extensions","label":"extensions (inside the core: not split)","project":null,"session":null,"pids":[],"privateBytes":null,"unreadable":0})x"),
      std::string::npos);
  EXPECT_TRUE(json.ends_with(R"("projects":[{"name":"Shop","privateBytes":44040192}],"ideBytes":137363456})")) << json;
}

// A real tree of three processes in a live session's job, read through the command as the interface
// calls it.
TEST(MemoryAudit, ARealTreeOfThreeProcessesIsAttributedToItsSession) {
  testing::TempDir dir;
  auto sessions = std::make_shared<SessionRegistry>();
  auto reach = std::make_shared<MachineReach>();
  reach->data_folder = dir / "data";
  reach->worktree_folder = dir / "worktrees";
  reach->projects = ProjectsStore::load(dir / "data", [] {});
  reach->sessions = [sessions] { return sessions_snapshot(*sessions); };
  reach->terminals = std::make_shared<TerminalRegistry>();
  ProjectsContext projects;
  projects.store = reach->projects;
  projects.data_folder = dir / "data";
  ASSERT_TRUE(add_project_to_list(projects, "Shop"));
  testing::isolate_git();
  testing::make_repository(dir / "repo");
  const auto added = add_repository_to_project(projects, "Shop", (dir / "repo").string());
  ASSERT_TRUE(added) << added.error();

  // The shell stays alive in wait while its two sleeps run, so the tree holds three processes for
  // as long as the checks need it.
  auto shell = platform::spawn({.program = "/bin/sh",
                                .args = {"-c", "sleep 600 & sleep 601 & wait"},
                                .out = platform::Stdio::null(),
                                .grouping = platform::Grouping::new_session});
  ASSERT_TRUE(shell);
  const auto root = static_cast<std::uint32_t>(shell->pid());
  // The start value is read along with the pid because a pid alone may be reused; the job is built
  // from both.
  const auto record = platform::read_process(root);
  ASSERT_TRUE(record);
  // Spawning can return before the shell has forked its sleeps, so the job is polled every 5 ms
  // for up to 30 seconds; a sample taken too soon could count fewer than three processes.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       platform::Job(root, record->started, 0).processes().size() < 3 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(platform::Job(root, record->started, 0).processes().size(), 3u) << "the shell's two sleeps did not start";
  Session session;
  session.id = "s7";
  session.label = "Helper 7 · Shop";
  // No project is set on this session: Shop has to be found from the repository path that was
  // added to the project above.
  session.repo_path = (dir / "repo").string();
  ASSERT_TRUE(register_session(*sessions, session));
  {
    TerminalProcess terminal;
    terminal.process_id = root;
    terminal.job = std::make_shared<TerminalProcess::JobHandle>(platform::Job(root, record->started, 0));
    (*reach->terminals->terminals.lock())->emplace("s7", std::move(terminal));
  }
  // An orchestrator of a project that is no longer in the list works for none of the listed ones.
  auto lead = platform::spawn({.program = "/bin/sleep", .args = {"600"}, .grouping = platform::Grouping::new_session});
  ASSERT_TRUE(lead);
  const auto lead_pid = static_cast<std::uint32_t>(lead->pid());
  const auto lead_record = platform::read_process(lead_pid);
  ASSERT_TRUE(lead_record);
  Session orchestrator;
  orchestrator.id = "s8";
  orchestrator.label = "Lead · Gone";
  orchestrator.role = SessionRole::orchestrator;
  orchestrator.level = OrchestratorLevel::project;
  orchestrator.project = "Gone";
  ASSERT_TRUE(register_session(*sessions, orchestrator));
  {
    TerminalProcess terminal;
    terminal.process_id = lead_pid;
    terminal.job = std::make_shared<TerminalProcess::JobHandle>(platform::Job(lead_pid, lead_record->started, 0));
    (*reach->terminals->terminals.lock())->emplace("s8", std::move(terminal));
  }

  CommandList commands;
  register_machine_commands(commands);
  auto states = std::make_shared<StateRegistry>();
  states->add(reach);
  const auto table = commands.call("memory_audit_table", "{}", CommandContext("main", states, nullptr, nullptr));
  ASSERT_TRUE(table) << table.error();
  // The memory figure is left out of the match because it changes from run to run; the 3 counts
  // the shell and its two sleeps.
  EXPECT_NE(table->find("| Helper 7 · Shop (Shop) | helper | 3 | "), std::string::npos) << *table;
  const auto usage = commands.call("memory_usage", "{}", CommandContext("main", states, nullptr, nullptr));
  ASSERT_TRUE(usage) << usage.error();
  EXPECT_NE(usage->find(R"("label":"Helper 7 · Shop","project":"Shop","session":"s7","pids":[)" + std::to_string(root)),
            std::string::npos)
      << *usage;
  // The project is null although the label says Gone, and the table row below has no project in
  // brackets after the label.
  EXPECT_NE(usage->find(R"("label":"Lead · Gone","project":null,"session":"s8")"), std::string::npos) << *usage;
  EXPECT_NE(table->find("| Lead · Gone | helper | 1 | "), std::string::npos) << *table;
  (*reach->terminals->terminals.lock())->clear();  // the job ends with its terminal
  // These waits return once the processes have ended, so they also show that clearing the
  // terminals ended both jobs, and they leave no child unreaped.
  EXPECT_TRUE(shell->wait());
  EXPECT_TRUE(lead->wait());
}

}  // namespace
}  // namespace morvik::ide
