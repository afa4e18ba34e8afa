#pragma once
// Committing a record the engine wrote: which changed files are the record's own, refusing when one
// of them also carries someone else's uncommitted work or the checkout cannot take a commit, and
// otherwise committing exactly those files with a fixed message. The record stays written whatever
// is decided.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/json/read.hpp"

namespace morvik::ide {

struct Refusal {
  std::optional<std::string> code;
  std::string reason;
};
const json::Record<Refusal>& json_codec(json::Tag<Refusal>);

// The engine's answer to a capture.
struct CaptureResult {
  bool recorded = false;
  std::optional<std::string> id;
  std::optional<std::string> status;
  std::optional<std::string> file;
  std::vector<std::string> refreshed;
  std::vector<std::string> wired;
  bool carried = false;
  std::optional<Refusal> refusal;
  json::Raw detail;
};
const json::Record<CaptureResult>& json_codec(json::Tag<CaptureResult>);

// What is remembered of one file of the checkout.
struct Fingerprint {
  std::uint64_t size = 0;
  std::optional<std::filesystem::file_time_type> modified;
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// The changed paths of a checkout before the engine ran, each with its fingerprint (none when its
// metadata could not be read).
using CheckoutSnapshot = std::map<std::string, std::optional<Fingerprint>>;

std::optional<Fingerprint> file_fingerprint(const std::filesystem::path& repository, const std::string& path);

// The snapshot of the checkout's changes, or none when git cannot list them (no history).
std::optional<CheckoutSnapshot> take_checkout_snapshot(const std::filesystem::path& repository);

// The commit that carries the record (its short id), or the sentence why it was left uncommitted.
using CommitOutcome = std::expected<std::string, std::string>;

struct WrittenRecord {
  std::vector<std::string> written;  // the record's own changed files, in git's order
  std::vector<std::string> theirs;   // those of them that had uncommitted changes before
  CommitOutcome outcome;
};

// Chooses the record's files among the checkout's changes and commits them when that is safe.
WrittenRecord commit_written_record(const std::filesystem::path& repository,
                                    const std::optional<CheckoutSnapshot>& snapshot, const CaptureResult& result,
                                    const std::string& id, const std::string& now, const std::string& name);

// Commits exactly `files` with the record's message, unless a proof run is in flight, git is in the
// middle of an operation, or HEAD is on no branch.
CommitOutcome commit_decision_record(const std::filesystem::path& repository, const std::vector<std::string>& files,
                                     const std::string& id, const std::string& now, const std::string& name);

// "Record D-004: {first line of now, at most 60 characters}{…}\n\nRecorded by …".
std::string record_commit_message(const std::string& id, const std::string& now, const std::string& name);

}  // namespace morvik::ide
