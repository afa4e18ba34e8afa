#pragma once
// The stages of an adoption after the scan: scaffold (the engine plants the kit's files), wire (the
// engine puts its marked block in the agents' files, with the person's consent), commit (one commit
// of exactly adoption's own files) and verify (the kit's own check, and the placeholders left).
// Each leaves its record in the state folder; a stage whose record exists is done. All of them
// block while git and the engine run.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/adoption/adoption_folder.hpp"
#include "ide/adoption/adoption_records.hpp"
#include "ide/kit_cli/engine_answer.hpp"

namespace morvik::ide {

// What one adoption run works with.
struct AdoptionRun {
  std::filesystem::path repository;
  std::filesystem::path folder;            // its state folder
  std::vector<std::string> session_names;  // live sessions working in the checkout itself
  bool consent = false;                    // the person agreed to connecting the agents
  AdoptionHandles handles;
  std::function<void(std::string_view line)> note;  // one progress line for the person

  // Marks the stage the run is in: in its stage cell, and in `interrupted.json`, which the run
  // removes when it ends, so a run the program's end cut short reads as stopped at that stage.
  void enter(std::string_view stage) const;
};

inline constexpr std::string_view k_cancelled = "cancelled";

// The engine's init answer as adoption reads it.
struct InitChange {
  std::string path;
  std::string what;
};
struct InitRow {
  std::string target;
  std::string change;
  std::string write_class;
  std::optional<std::string> refusal;
};
struct InitWiring {
  std::vector<std::string> added;
  std::optional<std::string> refused;  // why the kit could not add its scripts, in its words
};
struct InitResult {
  std::optional<std::string> kit_version;
  bool reinstall = false;
  std::vector<std::string> adds;
  std::vector<InitChange> changes;
  std::vector<std::string> refused;
  std::vector<std::string> said;
  std::vector<InitRow> rows;
  std::optional<InitWiring> wiring;
  std::string text;
};
const json::Record<InitChange>& json_codec(json::Tag<InitChange>);
const json::Record<InitRow>& json_codec(json::Tag<InitRow>);
const json::Record<InitWiring>& json_codec(json::Tag<InitWiring>);
const json::Record<InitResult>& json_codec(json::Tag<InitResult>);

std::optional<InitResult> read_init_result(const Envelope& envelope);
// The rows and the wiring folded into adds, changes and refused.
InitResult fold_init_rows(InitResult result);

// The engine's adopt answer as adoption reads it.
struct SurfacePlan {
  std::string tool;
  std::string path;
  std::string label;
  std::string action;
};
struct AdoptResult {
  std::vector<SurfacePlan> entries;
  std::vector<std::string> will_write;
};
const json::Record<SurfacePlan>& json_codec(json::Tag<SurfacePlan>);
const json::Record<AdoptResult>& json_codec(json::Tag<AdoptResult>);
std::optional<AdoptResult> read_adopt_result(const Envelope& envelope);

// Why adoption must not write in the checkout now: a proof run, a git operation under way, or
// sessions working in the checkout itself; none when it may.
std::optional<std::string> adoption_blocker(const std::filesystem::path& repository,
                                            const std::vector<std::string>& session_names);

// The prints of the paths git reports as changed; none when git fails.
std::optional<FilePrints> changed_file_prints(const std::filesystem::path& repository);

bool belongs_to_adoption(const std::vector<std::string>& wrote, std::string_view path);

std::expected<Scaffolded, std::string> scaffold_stage(const AdoptionRun& run, const Scan& scan);
std::expected<Wired, std::string> wire_stage(const AdoptionRun& run, const Scan& scan);
std::expected<Committed, std::string> commit_stage(const AdoptionRun& run, const Scaffolded& scaffolded,
                                                   const Wired& wired);

// Commits the changed paths that pass `belongs` and were adoption's own: with `after`, only paths
// adoption left as they are now; with `before`, never a path the person had changed before.
Committed commit_adoption_files(const std::filesystem::path& repository, const std::optional<FilePrints>& before,
                                const std::optional<FilePrints>& after,
                                const std::function<bool(std::string_view)>& belongs, const std::string& message);

// The kit's check and the placeholders left; stores verify.json. Fails with "cancelled" or a
// writer's sentence.
std::expected<Verified, std::string> verify_adoption(const std::filesystem::path& repository,
                                                     const std::filesystem::path& folder,
                                                     const std::optional<AdoptionHandles>& handles,
                                                     const std::function<void(std::string_view)>& note);

}  // namespace morvik::ide
