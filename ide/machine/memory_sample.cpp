/*
 * Splits the machine's memory among owners: the program itself, its window, helpers, leftovers,
 * other programs and the kernel. `sample_memory` gathers the inputs from the running program and
 * the process table, and `sample_from` works from those inputs alone, claiming each process for
 * the first owner that fits so that none is counted twice. The order of the claiming passes
 * therefore decides who is charged. The finished sample goes out either as JSON through the codec
 * or as a Markdown table.
 */
#include "ide/machine/memory_sample.hpp"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <ctime>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "ide/git/git.hpp"
#include "ide/git/worktrees.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/terminal/terminal.hpp"
#include "platform/keeper.hpp"

namespace morvik::ide {
namespace {

using Index = std::unordered_map<std::uint32_t, const platform::ProcessRecord*>;

// Sums what could be read: pids with 100 bytes, no figure and 50 bytes give 150 and one
// unreadable. If none has a figure the sum stays nullopt, so unknown is kept apart from 0.
MemoryNode memory_node(const Index& index, MemoryKind kind, std::string label, std::optional<std::string> project,
                       std::optional<std::string> session, std::vector<std::uint32_t> pids) {
  MemoryNode node{std::nullopt, std::move(label), std::move(pids), std::move(project), std::move(session), 0, kind};
  for (std::uint32_t pid : node.pids) {
    const auto it = index.find(pid);
    if (it == index.end()) continue;
    if (it->second->private_bytes)
      node.private_bytes = node.private_bytes.value_or(0) + *it->second->private_bytes;
    else
      ++node.unreadable;
  }
  return node;
}

// The first project of the session's scope: the one its repository belongs to, an orchestrator's own
// project while the list holds it, or the first project for the main orchestrator.
std::optional<std::string> first_project_in_scope(const ProjectsStore::Content& projects, const Session& session) {
  if (!projects) return std::nullopt;
  const std::vector<Project> scope = projects_in_scope(*projects, session);
  if (scope.empty()) return std::nullopt;
  return scope.front().name;
}

// The project of a structured helper: the first repository, in stored order, whose folder or one
// of whose worktrees holds the helper's folder. Git is asked afresh for each helper.
std::optional<std::string> project_holding(const std::string& folder, const std::vector<Project>& projects) {
  for (const Project& p : projects)
    for (const Repository& r : p.repositories) {
      // The repository's own folder is checked first because it needs no git run.
      if (fs::is_inside(folder, r.path)) return p.name;
      const auto listed = run_git(r.path, {"worktree", "list", "--porcelain"});
      // A repository git cannot list is passed over, so one broken folder does not hide the
      // project of a later one.
      if (!listed) continue;
      for (const Worktree& w : parse_worktree_porcelain(*listed))
        if (fs::is_inside(folder, w.path)) return p.name;
    }
  return std::nullopt;
}

// The kind's number is the index, so the names must stay in the order of the enum's values; the
// same goes for the labels below.
std::string_view kind_name(MemoryKind kind) {
  static constexpr std::string_view names[] = {"core",           "extensions", "window",      "helper",
                                               "startedUnknown", "otherApps",  "notReadable", "kernel"};
  return names[static_cast<int>(kind)];
}

std::string_view kind_label(MemoryKind kind) {
  static constexpr std::string_view labels[] = {
      "core",       "extensions",   "window",      "helper", "started by Morvik, owner unknown",
      "other apps", "not readable", "Linux kernel"};
  return labels[static_cast<int>(kind)];
}

}  // namespace

std::optional<std::string_view> window_process_label(std::string_view name) {
  // The process table names a program by the kernel's command name, which keeps only its first 15
  // bytes: "WebKitWebProces", "WebKitNetworkPr".
  constexpr std::size_t k_command_name = 15;
  const auto is = [&](std::string_view program) {
    // A shorter name must match in full, since only one of exactly 15 bytes can have been cut.
    return name == program || (name.size() == k_command_name && program.starts_with(name));
  };
  if (is("WebKitWebProcess")) return "web content";
  if (is("WebKitNetworkProcess")) return "network";
  if (is("WebKitGPUProcess")) return "GPU";
  if (is("bwrap") || is("xdg-dbus-proxy")) return "sandbox";
  return std::nullopt;
}

std::vector<std::uint32_t> descendant_ids(std::uint32_t pid, std::span<const platform::ProcessRecord> table) {
  const platform::ProcessRecord* root = nullptr;
  std::vector<platform::ProcessLink> links;
  links.reserve(table.size());
  for (const auto& p : table) {
    if (!root && p.pid == pid) root = &p;
    // The start time goes along with the ids because the system reuses pids, so a parent id alone
    // may point at a later, unrelated process.
    links.push_back({p.started, p.pid, p.parent_pid});
  }
  std::vector<std::uint32_t> out;
  if (!root) return out;
  for (const auto& link : platform::verified_descendants({root->started, root->pid, root->parent_pid}, links))
    out.push_back(link.pid);
  return out;
}

MemorySample sample_from(const MemoryInputs& in) {
  MemorySample sample;
  sample.at = in.at;
  Index index;
  // The index points into `in.table`, which must not change while it is used; if a pid appears
  // twice, the first record stays.
  for (const auto& p : in.table) index.emplace(p.pid, &p);
  std::unordered_set<std::uint32_t> claimed;
  // True just once for each pid in the table. The lookup comes first, so an id that is not there
  // is never marked as claimed.
  const auto claim = [&](std::uint32_t pid) { return index.contains(pid) && claimed.insert(pid).second; };
  const std::vector<std::uint32_t> own_descendants = descendant_ids(in.own_pid, in.table);

  if (claim(in.own_pid))
    sample.nodes.push_back(memory_node(index, MemoryKind::core, "Morvik's core", {}, {}, {in.own_pid}));
  // The keeper is the program's own, not a program it started for someone.
  if (in.keeper_pid && claim(*in.keeper_pid))
    sample.nodes.push_back(memory_node(index, MemoryKind::core,
                                       "Morvik's keeper (it ends what Morvik started when Morvik closes)", {}, {},
                                       {*in.keeper_pid}));
  sample.nodes.push_back(
      {std::nullopt, "extensions (inside the core: not split)", {}, {}, {}, 0, MemoryKind::extensions});
  // Window processes are taken before the owners and the leftovers, because they also descend from
  // the program and would otherwise be counted as started by it for an unknown owner.
  for (std::uint32_t pid : own_descendants) {
    const auto it = index.find(pid);
    const auto label = it == index.end() ? std::nullopt : window_process_label(it->second->name);
    if (label && claim(pid))
      sample.nodes.push_back(memory_node(index, MemoryKind::window, "window · " + std::string(*label), {}, {}, {pid}));
  }
  // An owner takes its own processes and what they started, unless an earlier one has them. If A
  // holds 20 with child 21 and B names only 21, A gets both and B gets no node.
  for (const MemoryOwner& owner : in.owners) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t pid : owner.pids) {
      if (claim(pid)) ids.push_back(pid);
      for (std::uint32_t child : descendant_ids(pid, in.table))
        if (claim(child)) ids.push_back(child);
    }
    if (!ids.empty())
      sample.nodes.push_back(memory_node(index, MemoryKind::helper, owner.label, owner.project, owner.session, ids));
  }
  // What still descends from the program and nobody claimed, grouped by name; the map keeps the
  // groups in name order. `index.at` cannot throw, as `claim` only accepts pids in the index.
  std::map<std::string, std::vector<std::uint32_t>> started;
  for (std::uint32_t pid : own_descendants)
    if (claim(pid)) started[index.at(pid)->name].push_back(pid);
  for (auto& [name, ids] : started)
    sample.nodes.push_back(
        memory_node(index, MemoryKind::started_unknown, "started by Morvik, owner unknown · " + name, {}, {}, ids));
  // The sum has to be taken here, before the nodes for other programs and the kernel join the
  // list.
  for (const MemoryNode& node : sample.nodes) sample.ide_bytes += node.private_bytes.value_or(0);

  // Every process left over goes to one of two lists by whether it has a figure; both nodes are
  // added even when empty.
  std::vector<std::uint32_t> readable, unreadable;
  for (const auto& p : in.table)
    if (!claimed.contains(p.pid)) (p.private_bytes ? readable : unreadable).push_back(p.pid);
  sample.nodes.push_back(memory_node(index, MemoryKind::other_apps, "other apps", {}, {}, readable));
  sample.nodes.push_back(memory_node(index, MemoryKind::not_readable,
                                     "not readable (the system would not let these be read)", {}, {}, unreadable));
  if (in.kernel) {
    sample.nodes.push_back({in.kernel->slab_bytes, "Linux kernel · slab caches", {}, {}, {}, 0, MemoryKind::kernel});
    sample.nodes.push_back(
        {in.kernel->page_table_bytes, "Linux kernel · page tables", {}, {}, {}, 0, MemoryKind::kernel});
  }

  // Two helpers of 100 and 50 bytes in one project give it 150. A project whose helpers have no
  // readable figure is not listed.
  std::map<std::string, std::uint64_t> by_project;
  for (const MemoryNode& node : sample.nodes)
    if (node.kind == MemoryKind::helper && node.project && node.private_bytes)
      by_project[*node.project] += *node.private_bytes;
  for (auto& [name, bytes] : by_project) sample.projects.push_back({name, bytes});
  return sample;
}

MemorySample sample_memory(const MachineReach& reach) {
  MemoryInputs in;
  const auto projects = reach.projects ? reach.projects->projects_snapshot() : ProjectsStore::Content{};
  for (const Session& s : reach.live_sessions()) {
    in.owners.push_back({s.id, s.label,
                         reach.terminals ? session_process_ids(*reach.terminals, s.id) : std::vector<std::uint32_t>{},
                         first_project_in_scope(projects, s)});
  }
  for (const StructuredHelper& h : reach.running_structured_helpers()) {
    const auto listed = reach.projects ? reach.projects->projects_snapshot() : ProjectsStore::Content{};
    in.owners.push_back({h.id, h.label, {*h.pid}, listed ? project_holding(h.folder, *listed) : std::nullopt});
  }
  in.own_pid = static_cast<std::uint32_t>(::getpid());
  if (const pid_t keeper = platform::keeper_pid(); keeper > 0) in.keeper_pid = static_cast<std::uint32_t>(keeper);
  // Read after the owners' pids: a process that ended in between is not in the table, so it is not
  // claimed.
  in.table = platform::list_processes();
  in.at = now_secs();
  in.kernel = platform::kernel_memory();
  return sample_from(in);
}

// Every key is written each time, with null for an absent value, so a reader can tell an unknown
// figure from 0.
void MemorySampleCodec::write(json::Writer& w, const MemorySample& sample) const {
  w.begin_object();
  w.key("at");
  w.number(sample.at);
  w.key("nodes");
  w.begin_array();
  for (const MemoryNode& n : sample.nodes) {
    w.begin_object();
    w.key("kind");
    w.string(kind_name(n.kind));
    w.key("label");
    w.string(n.label);
    w.key("project");
    n.project ? w.string(*n.project) : w.null();
    w.key("session");
    n.session ? w.string(*n.session) : w.null();
    w.key("pids");
    w.begin_array();
    for (std::uint32_t pid : n.pids) w.number(std::uint64_t{pid});
    w.end_array();
    w.key("privateBytes");
    n.private_bytes ? w.number(*n.private_bytes) : w.null();
    w.key("unreadable");
    w.number(std::uint64_t{n.unreadable});
    w.end_object();
  }
  w.end_array();
  w.key("projects");
  w.begin_array();
  for (const ProjectMemory& p : sample.projects) {
    w.begin_object();
    w.key("name");
    w.string(p.name);
    w.key("privateBytes");
    w.number(p.private_bytes);
    w.end_object();
  }
  w.end_array();
  w.key("ideBytes");
  w.number(sample.ide_bytes);
  w.end_object();
}

const MemorySampleCodec& json_codec(json::Tag<MemorySample>) {
  // Built on first use and shared; C++ makes that first use thread-safe, and the codec is const.
  static const MemorySampleCodec codec;
  return codec;
}

std::string memory_usage_json(const MemorySample& sample) { return json::write_text(sample); }

std::string memory_audit_table(const MemorySample& sample, std::uint64_t now, std::string_view version) {
  // The moment as a person reads it, not as seconds since 1970: the table is for reading and pasting.
  const auto seconds = static_cast<std::time_t>(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", &utc);
  std::string out = "Sampled: " + std::string(stamp) + " · Morvik IDE " + std::string(version) + "\n\n";
  out += "| Owner | Kind | Processes | Private MB |\n|---|---|---|---|\n";
  for (const MemoryNode& n : sample.nodes) {
    std::string owner = n.project ? n.label + " (" + *n.project + ")" : n.label;
    // A bar in a name would start a new column in the Markdown row.
    std::replace(owner.begin(), owner.end(), '|', '/');
    // The dash marks an absent figure, which 0.0 would hide.
    std::string figure = "\u2014";
    if (n.private_bytes) {
      // Not printf: the window's locale may write a decimal comma.
      char buffer[32];
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(*n.private_bytes) / 1048576.0,
                                   std::chars_format::fixed, 1);
      // `to_chars` writes no end mark, so the length comes from `r.ptr`. 1572864 bytes become 1.5.
      figure.assign(buffer, r.ptr);
    }
    out += "| " + owner + " | " + std::string(kind_label(n.kind)) + " | " + std::to_string(n.pids.size()) + " | " +
           figure + " |\n";
  }
  return out;
}

}  // namespace morvik::ide
