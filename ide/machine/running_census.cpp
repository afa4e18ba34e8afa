/*
 * Works out which running processes were left behind, from inputs that are gathered first and
 * judged afterwards. running_census fills a CensusInputs from the live sessions, the structured
 * helpers and the system; take_census turns it into leftovers, kept lines with a reason, or a note
 * that nothing was read. Candidates are picked by descent, or by tool name and adoption, and are
 * then tested against the rules that keep them. Entries carry pid and start value on to
 * select_leftovers and stop_leftover_trees, which work from that earlier reading.
 */
#include "ide/machine/running_census.hpp"

#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
#include "ide/machine/care_places.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/machine/memory_sample.hpp"
#include "ide/terminal/terminal.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace {

// Ten minutes. The kept line in take_census gives the limit in words, so the two must change
// together.
constexpr std::uint64_t k_young_ms = 600'000;

// Compares in lower case without a trailing .exe, so Node.EXE counts as node. A build script
// passes by its 13-character prefix, which survives when the kernel cuts the name to 15 bytes:
// build-script-build arrives as build-script-bu.
bool is_build_or_preview_tool(std::string name) {
  name = text::ascii_lower(name);
  if (name.size() > 3 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return name == "cargo" || name == "rustc" || name == "esbuild" || name == "node" ||
         (name.size() >= 13 && name.starts_with("build-script-"));
}

// The person's own services run in a unit of their service manager.
bool runs_as_a_service(const std::optional<std::string>& group) {
  if (!group) return false;
  std::string_view g = *group;
  const auto last = g.rfind('/');
  return g.substr(last == std::string_view::npos ? 0 : last + 1).ends_with(".service");
}

// "{R}/{a}/{b}" when the command line names a file under the worktree folder's project/worktree
// pair.
std::optional<std::string> worktree_of(std::string_view command_line, const std::string& root) {
  const std::string key = fs::path_key(command_line);
  const std::string marker = root + "/";
  const auto at = key.find(marker);
  // An empty root would make the marker a lone slash, which nearly every path contains.
  if (root.empty() || at == std::string::npos) return std::nullopt;
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : std::string_view(key).substr(at + marker.size())) {
    // The text is a command line, so a blank or a quote ends a name as a slash does. For the root
    // /w, node "/w/shop/helper-1/vite.js" gives shop and helper-1, hence /w/shop/helper-1.
    if (c == '/' || c == ' ' || c == '"' || c == '\'') {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
      if (pieces.size() == 2) break;
    } else {
      piece += c;
    }
  }
  if (!piece.empty() && pieces.size() < 2) pieces.push_back(std::move(piece));
  if (pieces.size() < 2) return std::nullopt;
  return root + "/" + pieces[0] + "/" + pieces[1];
}

std::string_view skip_quotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  return text;
}

}  // namespace

const json::Record<Leftover>& json_codec(json::Tag<Leftover>) {
  static const auto codec = json::Record<Leftover>("Leftover")
                                .field("id", &Leftover::id)
                                .field("pid", &Leftover::pid)
                                .field("name", &Leftover::name)
                                .field("processes", &Leftover::processes)
                                .field("bytes", &Leftover::bytes)
                                .field("morviks", &Leftover::morviks)
                                .field("from", &Leftover::from);
  return codec;
}

bool has_founder_component(std::string_view text) {
  const std::string key = text::ascii_lower(fs::path_key(text));
  std::string_view rest = key;
  while (true) {
    // At the last component slash is npos and substr takes the rest; the exit comes after the test
    // so that this component is checked too.
    const auto slash = rest.find('/');
    if (skip_quotes(rest.substr(0, slash)).starts_with("founder-")) return true;
    if (slash == std::string_view::npos) return false;
    rest.remove_prefix(slash + 1);
  }
}

RunningCensus take_census(const CensusInputs& in) {
  RunningCensus census;
  if (in.table.empty()) {
    census.running_unread = "the process table could not be read, so nothing running was looked at";
    return census;
  }
  std::unordered_map<std::uint32_t, const platform::ProcessRecord*> by_pid;
  for (const auto& p : in.table) by_pid.emplace(p.pid, &p);
  std::unordered_set<std::uint32_t> owned;
  for (std::uint32_t root : in.owned_roots) {
    if (!by_pid.contains(root)) continue;
    owned.insert(root);
    for (std::uint32_t d : descendant_ids(root, in.table)) owned.insert(d);
  }
  const std::vector<std::uint32_t> started_list = descendant_ids(in.own_pid, in.table);
  const std::unordered_set<std::uint32_t> started(started_list.begin(), started_list.end());

  struct Candidate {
    const platform::ProcessRecord* p;
    bool first_kind;
  };
  std::vector<Candidate> candidates;
  for (const auto& p : in.table) {
    if (!started.contains(p.pid) || owned.contains(p.pid) || !p.alive()) continue;
    // Keeps the top of a stray tree as the candidate; what that process started itself is added to
    // its figures further down instead of being listed again.
    if (p.parent_pid != in.own_pid && !owned.contains(p.parent_pid)) continue;
    if (window_process_label(p.name) || text::ascii_lower(p.name).starts_with("morvik")) continue;
    candidates.push_back({&p, true});
  }
  for (const auto& p : in.table) {
    if (started.contains(p.pid) || owned.contains(p.pid) || p.started == 0 || !p.alive()) continue;
    if (!is_build_or_preview_tool(p.name)) continue;
    const auto parent = by_pid.find(p.parent_pid);
    const bool adopted = p.parent_pid == 1 || (parent != by_pid.end() && parent->second->name == "systemd");
    if (!adopted || p.uid != in.own_uid || p.session_id == in.own_session) continue;
    // Asked last because it takes a call for each process, while the tests above read the table
    // alone.
    if (runs_as_a_service(in.control_group(p.pid))) continue;
    candidates.push_back({&p, false});
  }

  const std::string root = fs::path_key(in.worktree_folder.string());
  const std::string own_folder = fs::path_key(in.own_folder.string());
  for (const Candidate& c : candidates) {
    const platform::ProcessRecord& p = *c.p;
    const std::string label = p.name + " (" + std::to_string(p.pid) + ")";
    const platform::ProcessImage image = in.image(p.pid);
    // The slash keeps /opt/morvik from covering /opt/morvik-two, and the test for an empty folder
    // keeps the prefix from being a bare slash that fits every absolute path.
    const bool in_own_folder =
        image.path && !own_folder.empty() && skip_quotes(fs::path_key(*image.path)).starts_with(own_folder + "/");
    if ((image.path && has_founder_component(*image.path)) || in_own_folder ||
        (image.command_line && has_founder_component(*image.command_line))) {
      census.running_kept.push_back(label + ": on the never-touched list");
      continue;
    }
    const auto worktree = image.command_line ? worktree_of(*image.command_line, root) : std::nullopt;
    // A live folder inside a worktree protects the whole worktree: helper-1/sub keeps helper-1,
    // but not helper-10.
    if (worktree && std::any_of(in.live_folders.begin(), in.live_folders.end(), [&](const std::string& folder) {
          const std::string key = fs::path_key(folder);
          return key == *worktree || key.starts_with(*worktree + "/");
        })) {
      census.running_kept.push_back(label + ": in " + *worktree + ", where a live session works");
      continue;
    }
    const std::uint64_t began = platform::started_unix_ms(p.started);
    // The comparison comes before the subtraction because the values are unsigned: a start later
    // than now would wrap to a huge age and pass as old. An age of exactly 600,000 ms is no longer
    // young.
    if (in.now_ms < began || in.now_ms - began < k_young_ms) {
      census.running_kept.push_back(label + ": started within the last ten minutes; it may still be at work");
      continue;
    }
    Leftover l{std::to_string(p.pid) + "@" + std::to_string(p.started),
               p.pid,
               p.name,
               p.started,
               1,
               p.private_bytes.value_or(0),
               true,
               ""};
    // The ids come from the same table, so at() finds each one. A node of 5 MiB with an esbuild of
    // 2 MiB below it gives 2 processes and 7 MiB; unreadable memory adds 0.
    for (std::uint32_t d : descendant_ids(p.pid, in.table)) {
      ++l.processes;
      l.bytes += by_pid.at(d)->private_bytes.value_or(0);
    }
    if (c.first_kind) {
      l.from = "started by Morvik; no live helper owns it";
    } else if (worktree) {
      l.from = "left running in Morvik's worktree " + *worktree + " after what started it ended";
    } else {
      l.from = "not started by Morvik: what started it has ended";
      l.morviks = false;
    }
    census.leftovers.push_back(std::move(l));
  }
  // Trees of equal size keep the order in which they were found, the program's own children first.
  std::stable_sort(census.leftovers.begin(), census.leftovers.end(),
                   [](const Leftover& a, const Leftover& b) { return a.bytes > b.bytes; });
  return census;
}

std::expected<std::vector<Leftover>, std::string> select_leftovers(const std::vector<Leftover>& entries,
                                                                   const std::vector<std::string>& ids) {
  if (ids.empty()) return entries;
  // The ids are checked before anything is chosen, so one stale id refuses the whole request. An
  // id given twice still yields its entry once, as the second loop walks the entries.
  for (const std::string& id : ids)
    if (std::none_of(entries.begin(), entries.end(), [&](const Leftover& l) { return l.id == id; }))
      return std::unexpected(id + " is not among what was left running now; look again for the current list.");
  std::vector<Leftover> chosen;
  for (const Leftover& l : entries)
    if (std::find(ids.begin(), ids.end(), l.id) != ids.end()) chosen.push_back(l);
  return chosen;
}

std::string leftover_text(const Leftover& l) {
  return l.name + " (" + l.id + ", " + std::to_string(l.processes) + (l.processes == 1 ? " process" : " processes") +
         ", " + size_text(l.bytes, true) + "): " + l.from;
}

StoppedTrees stop_leftover_trees(const std::vector<Leftover>& entries) {
  StoppedTrees stopped;
  for (const Leftover& l : entries) {
    // The start value goes with the pid so that a later process with the same pid is not taken for
    // this one. A failure is noted and the loop goes on; it adds nothing to bytes, which sums the
    // census figures of the stopped trees.
    if (auto done = platform::stop_process_tree(l.pid, l.started); !done) {
      stopped.lines.push_back("left " + l.name + " (" + l.id + "): " + done.error());
      continue;
    }
    stopped.bytes += l.bytes;
    stopped.lines.push_back("stopped " + leftover_text(l));
  }
  return stopped;
}

RunningCensus running_census(const MachineReach& reach) {
  // A structured helper's program is the program's own child that no terminal session owns: without
  // the route's list it would read as a leftover.
  if (!reach.structured_helpers)
    return {{}, {}, "the IDE's structured helpers could not be listed, so nothing running was looked at"};
  CensusInputs in;
  // Owners are collected before the table is read. A child started in between has no owner here,
  // but it is under ten minutes old, so it is not listed as a leftover.
  for (const StructuredHelper& h : reach.running_structured_helpers()) {
    // Relies on running_structured_helpers giving just the helpers that have a pid.
    in.owned_roots.push_back(*h.pid);
    in.live_folders.push_back(h.folder);
  }
  for (const Session& s : reach.live_sessions()) {
    if (reach.terminals)
      for (std::uint32_t pid : session_process_ids(*reach.terminals, s.id)) in.owned_roots.push_back(pid);
    in.live_folders.push_back(s.cwd);
  }
  in.table = platform::list_processes();
  in.own_pid = static_cast<std::uint32_t>(::getpid());
  in.own_uid = static_cast<std::uint32_t>(::getuid());
  in.own_session = static_cast<std::uint32_t>(::getsid(0));
  if (auto self = platform::current_executable()) in.own_folder = self->parent_path();
  in.worktree_folder = reach.worktree_folder;
  // Whole seconds, so now_ms can lie just before the start of a process begun in the same second;
  // take_census counts that as young.
  in.now_ms = now_secs() * 1000;
  return take_census(in);
}

}  // namespace morvik::ide
