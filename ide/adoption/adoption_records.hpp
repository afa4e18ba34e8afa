#pragma once
// The records an adoption keeps in its state folder, one JSON file each: what the scan found, the
// plan the person reads, and one record per finished stage. Every record file is written the same
// way (pretty JSON through a temporary sibling unique to the writer, flushed, then renamed; one
// writer at a time in the program) and read strictly: a repeated key, a missing key, a value of the
// wrong type or trailing text makes the file count as absent. Keys the records do not have are
// skipped.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

struct ScanLanguage {
  std::string name;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint32_t per_mille = 0;
  bool operator==(const ScanLanguage&) const = default;
};

// A part of the repository: a top-level folder, a broken-down sub-folder or the files at the top.
struct ScanPart {
  std::string name;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool operator==(const ScanPart&) const = default;
};

struct ScanManifest {
  std::string path;
  std::string kind;
  std::optional<std::string> manager;
  bool operator==(const ScanManifest&) const = default;
};

struct ScanScript {
  std::string run;
  std::optional<std::string> does;
  bool operator==(const ScanScript&) const = default;
};

struct BrainFound {
  bool ai = false;
  std::vector<std::string> ai_files;
  std::optional<std::string> stamp;
  bool engines = false;
  bool operator==(const BrainFound&) const = default;
};

struct Scan {
  std::string name;
  bool git = false;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t readable_files = 0;
  std::uint64_t readable_bytes = 0;
  std::vector<ScanLanguage> languages;
  std::vector<ScanPart> layout;
  std::vector<std::string> top_files;
  std::vector<ScanManifest> manifests;
  std::vector<ScanScript> commands;
  std::vector<std::string> entry_points;
  std::uint64_t tests = 0;
  std::vector<std::string> agent_surfaces;
  BrainFound brain;
  std::vector<ScanPart> parts;
  std::vector<std::string> skipped;
  bool capped = false;
  bool operator==(const Scan&) const = default;
};

struct PlanChange {
  std::string path;
  std::string what;
  bool operator==(const PlanChange&) const = default;
};

struct PlanSurface {
  std::string path;
  std::string label;
  std::string action;
  bool exists = false;
  bool operator==(const PlanSurface&) const = default;
};

// The survey's token estimate.
struct Estimate {
  bool known = false;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::string basis;
  std::optional<std::string> unknown;
  std::vector<ScanPart> chunks;
  bool operator==(const Estimate&) const = default;
};

struct AdoptionPlan {
  std::optional<std::string> kit_version;
  bool reinstall = false;
  std::vector<std::string> adds;
  std::vector<PlanChange> changes;
  std::vector<std::string> refused;
  std::vector<PlanSurface> surfaces;
  std::int32_t exit = 0;
  std::vector<std::string> said;
  Estimate estimate;
  bool operator==(const AdoptionPlan&) const = default;
};

struct Scaffolded {
  std::uint64_t at = 0;
  std::optional<std::string> kit_version;
  std::vector<std::string> added;
  std::vector<std::string> changed;
  std::int32_t exit = 0;
  std::vector<std::string> said;
  bool operator==(const Scaffolded&) const = default;
};

struct Wired {
  std::uint64_t at = 0;
  bool consented = false;
  std::vector<std::string> wrote;
  std::int32_t exit = 0;
  std::optional<std::string> said;
  bool operator==(const Wired&) const = default;
};

struct Committed {
  std::uint64_t at = 0;
  std::vector<std::string> written;
  std::optional<std::string> commit;
  std::optional<std::string> uncommitted;
  bool operator==(const Committed&) const = default;
};

struct Verified {
  std::uint64_t at = 0;
  std::string severity;
  std::int32_t exit = 0;
  std::vector<std::string> placeholders;
  bool finished = false;
  std::string summary;
  bool operator==(const Verified&) const = default;
};

struct Cancelled {
  std::uint64_t at = 0;
  std::string stage;
  bool operator==(const Cancelled&) const = default;
};

// The end of the last run that stopped on a refusal or a failure rather than at the person's word:
// the stage it was in and its end text, as the run wrote it.
struct Failed {
  std::uint64_t at = 0;
  std::string stage;
  std::string reason;
  bool operator==(const Failed&) const = default;
};

struct AdoptionSurvey {
  std::uint64_t at = 0;
  std::string session;
  std::string label;
  std::string cwd;
  std::optional<std::string> branch;
  std::optional<std::string> base;
  std::vector<ScanPart> chunks;
  Estimate estimate;
  std::string brief;
  bool operator==(const AdoptionSurvey&) const = default;
};

// The repository a state folder belongs to, as the plan-making command last saw it.
struct AdoptionAbout {
  std::string path;
  std::string name;
};

// The print of one file: its size and its last-modified time in nanoseconds since 1970 (none for a
// time before 1970). Two prints are equal when both parts are.
struct FilePrint {
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified;
  bool operator==(const FilePrint&) const = default;
};

// Paths (repository-relative, '/') with the print each file had at one moment; none for a file
// that could not be read then.
using FilePrints = std::map<std::string, std::optional<FilePrint>>;

const json::Record<ScanLanguage>& json_codec(json::Tag<ScanLanguage>);
const json::Record<ScanPart>& json_codec(json::Tag<ScanPart>);
const json::Record<ScanManifest>& json_codec(json::Tag<ScanManifest>);
const json::Record<ScanScript>& json_codec(json::Tag<ScanScript>);
const json::Record<BrainFound>& json_codec(json::Tag<BrainFound>);
const json::Record<Scan>& json_codec(json::Tag<Scan>);
const json::Record<PlanChange>& json_codec(json::Tag<PlanChange>);
const json::Record<PlanSurface>& json_codec(json::Tag<PlanSurface>);
const json::Record<Estimate>& json_codec(json::Tag<Estimate>);
const json::Record<AdoptionPlan>& json_codec(json::Tag<AdoptionPlan>);
const json::Record<Scaffolded>& json_codec(json::Tag<Scaffolded>);
const json::Record<Wired>& json_codec(json::Tag<Wired>);
const json::Record<Committed>& json_codec(json::Tag<Committed>);
const json::Record<Verified>& json_codec(json::Tag<Verified>);
const json::Record<Cancelled>& json_codec(json::Tag<Cancelled>);
const json::Record<Failed>& json_codec(json::Tag<Failed>);
const json::Record<AdoptionSurvey>& json_codec(json::Tag<AdoptionSurvey>);
const json::Record<AdoptionAbout>& json_codec(json::Tag<AdoptionAbout>);

// The text of a record file: the record as pretty JSON and one line feed.
template <class T>
std::string record_file_text(const T& record);

// Writes `text` as `<stem>.json` in the state folder, making the folder first. Fails with "the
// adoption folder could not be made: {error}" or "{stem}.json could not be written: {error}".
std::expected<void, std::string> write_record_text(const std::filesystem::path& folder, std::string_view stem,
                                                   std::string_view text);

template <class T>
std::expected<void, std::string> write_record(const std::filesystem::path& folder, std::string_view stem,
                                              const T& record) {
  return write_record_text(folder, stem, record_file_text(record));
}

// The record in `<stem>.json`, or none when the file is missing, unreadable or not a valid record.
template <class T>
std::optional<T> read_record(const std::filesystem::path& folder, std::string_view stem);

inline std::optional<Scan> read_scan(const std::filesystem::path& folder) { return read_record<Scan>(folder, "scan"); }
inline std::optional<AdoptionPlan> read_adoption_plan(const std::filesystem::path& folder) {
  return read_record<AdoptionPlan>(folder, "plan");
}
inline std::optional<Scaffolded> read_scaffolded(const std::filesystem::path& folder) {
  return read_record<Scaffolded>(folder, "scaffold");
}
inline std::optional<Wired> read_wired(const std::filesystem::path& folder) {
  return read_record<Wired>(folder, "wire");
}
inline std::optional<Committed> read_committed(const std::filesystem::path& folder) {
  return read_record<Committed>(folder, "commit");
}
inline std::optional<Verified> read_verified(const std::filesystem::path& folder) {
  return read_record<Verified>(folder, "verify");
}
inline std::optional<Cancelled> read_cancelled(const std::filesystem::path& folder) {
  return read_record<Cancelled>(folder, "cancelled");
}
inline std::optional<Failed> read_failed(const std::filesystem::path& folder) {
  return read_record<Failed>(folder, "failed");
}
inline std::optional<AdoptionSurvey> read_adoption_survey(const std::filesystem::path& folder) {
  return read_record<AdoptionSurvey>(folder, "survey");
}

// `before.json` and `written.json`: {"prints": {path: [size, modified] or null}}. Reading keeps the
// later value of a path given twice; an unusable file gives none.
std::string prints_file_text(const FilePrints& prints);
std::optional<FilePrints> read_prints(const std::filesystem::path& folder, std::string_view stem);

}  // namespace morvik::ide
