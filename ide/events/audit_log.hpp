#pragma once
// The tool-gate audit log: `audit.jsonl` in the data folder, one verdict a line, each line carrying
// its own hash and the hash of the line before it, so that a line removed or changed breaks the
// chain. The program only ever appends.

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/json/fwd.hpp"

namespace morvik::ide {

struct AuditEntry {
  std::uint64_t at = 0;    // Unix seconds
  std::string session;     // the session concerned; "ide" when the program itself acts
  std::string label;       // that session's label
  std::string tool;        // the tool or the kind of act: "(any tool)", "(file conflict)", …
  std::string repository;  // empty when none
  std::string verdict;     // what was decided or done
  std::string words;       // the writer's further words; may be empty
  std::string prev;        // the hash of the line before, or "genesis"
  std::string hash;        // SHA-256 of the line written with `hash` empty, in lower-case hex
};

// An entry with these five texts, stamped now; `words`, `prev` and `hash` empty.
AuditEntry new_audit_entry(std::string session, std::string label, std::string tool, std::string repository,
                           std::string verdict);

// The entry's line: compact JSON, keys in the order of the fields, without a line feed.
std::string serialize_audit_entry(const AuditEntry& entry);

// Links the entry to the last non-blank line of `folder`/audit.jsonl ("genesis" when there is none
// or it is not an audit entry), hashes it and appends its line (after a line feed when the file's
// last line lacks one). Only the end of the file is read,
// however long it has grown. Appends are serialised across the whole program, so the chain never
// forks within one run. Never fails the caller: a line that cannot be written is reported on
// standard error ("audit: not written to {path}: {error}"). A log with a second name is set aside
// first, said on standard error, and the entry begins a log of one name with "genesis".
void append_audit_entry(const std::filesystem::path& folder, AuditEntry entry);

// The hash the last non-blank line of `file` links to: its `hash` when it reads as an audit entry,
// else "genesis" (also for a missing or unreadable file). Reads the file backwards from its end.
std::string last_audit_hash(const std::filesystem::path& file);

const json::Record<AuditEntry>& json_codec(json::Tag<AuditEntry>);

}  // namespace morvik::ide
