#pragma once
// Where the machine's memory goes while the program runs: one reading of the process table in
// which every process is given, at most once, to one owner: the program's own process, the
// browser engine's processes that draw its windows, each live agent session and structured helper
// with everything it started, other programs the program started, and everyone else (readable or not); then the
// kernel's own memory. The figure summed is each process's private memory (`private_bytes`).
//
// Nothing here keeps state; a sample reads every source afresh and never fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "platform/machine_figures.hpp"
#include "platform/process_table.hpp"

namespace morvik::ide {

struct MachineReach;

enum class MemoryKind : std::uint8_t {
  core,
  extensions,
  window,
  helper,
  started_unknown,
  other_apps,
  not_readable,
  kernel
};

struct MemoryNode {
  std::optional<std::uint64_t> private_bytes;  // none when no process of the node could be read
  std::string label;
  std::vector<std::uint32_t> pids;
  std::optional<std::string> project;
  std::optional<std::string> session;
  std::uint32_t unreadable = 0;  // processes in the table whose memory could not be read
  MemoryKind kind = MemoryKind::core;
};

struct ProjectMemory {
  std::string name;
  std::uint64_t private_bytes = 0;
};

struct MemorySample {
  std::vector<MemoryNode> nodes;
  std::vector<ProjectMemory> projects;  // helpers' figures by project, in byte order of the name
  std::uint64_t at = 0;                 // seconds since 1970 when the table was read
  std::uint64_t ide_bytes = 0;          // the figures of the program's own nodes
};

// An owner known before the table is read: an agent session and the processes it is known by.
struct MemoryOwner {
  std::string session;
  std::string label;
  std::vector<std::uint32_t> pids;
  std::optional<std::string> project;
};

// The kernel's own memory as two figures (slab caches, page tables).
using KernelMemory = platform::KernelMemory;

// What one sample reads, gathered by `sample_memory` or given by a test.
struct MemoryInputs {
  std::uint32_t own_pid = 0;
  // The program's own keeper, which ends what the program started when it ends; none without one.
  std::optional<std::uint32_t> keeper_pid;
  std::vector<platform::ProcessRecord> table;
  std::uint64_t at = 0;
  std::vector<MemoryOwner> owners;
  std::optional<KernelMemory> kernel;
};

// The nodes in their order: core (and the keeper beside it), the extensions note, the windows (the browser engine's
// helper processes among the program's descendants, one node each), the helpers, the other programs the program started
// (one node per program name), other apps, not readable, the kernel.
MemorySample sample_from(const MemoryInputs& in);

// One sample of the machine now, with the live sessions `reach` lists as owners, then its
// structured helpers (each with the project whose repository, or one of its worktrees, holds its
// folder).
MemorySample sample_memory(const MachineReach& reach);

// The ids of the processes proven to descend from `pid` over `table` (not `pid` itself); empty
// when `pid` is not in the table.
std::vector<std::uint32_t> descendant_ids(std::uint32_t pid, std::span<const platform::ProcessRecord> table);

// The window label of a program name the browser engine runs for the program's windows, or none;
// the name may be cut to the kernel's 15 bytes, as the process table reads it.
std::optional<std::string_view> window_process_label(std::string_view name);

// The sample as the interface reads it: {"at","nodes":[…],"projects":[…],"ideBytes"}.
struct MemorySampleCodec {
  void write(json::Writer& w, const MemorySample& sample) const;
};
const MemorySampleCodec& json_codec(json::Tag<MemorySample>);
std::string memory_usage_json(const MemorySample& sample);

// The sample as a Markdown table under "Sampled: {now} · Morvik IDE {version}", the moment written
// "2023-11-14 22:13:20 UTC".
std::string memory_audit_table(const MemorySample& sample, std::uint64_t now, std::string_view version);

}  // namespace morvik::ide
