#pragma once
// Recipe runs and the one file that keeps them, `recipes/runs.json` in the data folder, for every
// project together. There is no list of runs in memory: a change takes `runs_lock`, reads the whole
// file, changes its copy and writes the whole list back through the atomic writer.
//
// A record that cannot be read never costs the others: the file is copied aside first and the
// readable records are kept, and run numbers keep growing past every number the file ever held.
// Where the file could not be kept aside, it is not written over at all.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/json/read.hpp"
#include "ide/agents/session_record.hpp"

namespace morvik::ide {

class ProjectsStore;

struct RecipeStep {
  std::string words;
  std::string action;
  json::Raw arguments{"{}"};  // normally an object, its members in written order
  friend bool operator==(const RecipeStep&, const RecipeStep&) = default;
};

struct Recipe {
  std::string name;
  std::string about;
  std::vector<RecipeStep> steps;
  friend bool operator==(const Recipe&, const Recipe&) = default;
};

// Who carries a run's steps out: the person, or an agent session.
struct PersonRunner {
  friend bool operator==(const PersonRunner&, const PersonRunner&) = default;
};
struct SessionRunner {
  std::string id;
  std::string label;
  friend bool operator==(const SessionRunner&, const SessionRunner&) = default;
};
using Runner = std::variant<PersonRunner, SessionRunner>;

enum class RunState { running, waiting, by_hand, stopped, done };

struct Outcome {
  std::uint64_t n = 0;  // the step's number, from 1
  std::string outcome;  // "done", "offered", "asked", "declined", "refused", "by hand"
  std::string said;
  std::int64_t at = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

struct Run {
  std::string id;  // "r" and a number
  Recipe recipe;   // the recipe as it was when the run started
  std::optional<std::string> file;
  std::string project;
  Runner runner;
  std::string by;
  std::uint64_t at = 0;  // the index of the next step
  RunState state = RunState::running;
  std::optional<std::string> waiting_on;
  std::vector<Outcome> outcomes;
  std::string said;
  std::int64_t started_at = 0;

  bool by_person() const { return std::holds_alternative<PersonRunner>(runner); }
  friend bool operator==(const Run&, const Run&) = default;
};

const json::Record<RecipeStep>& json_codec(json::Tag<RecipeStep>);
const json::Record<Recipe>& json_codec(json::Tag<Recipe>);
const json::Union<Runner>& json_codec(json::Tag<Runner>);
const json::Words<RunState>& json_codec(json::Tag<RunState>);
const json::Record<Outcome>& json_codec(json::Tag<Outcome>);
const json::Record<Run>& json_codec(json::Tag<Run>);

// What the runs file holds when read.
struct StoredRuns {
  std::vector<Run> runs;  // oldest first
  // The largest run number the file names anywhere, unreadable records included: a new run is
  // numbered past it, so no id ever names two runs.
  std::uint64_t highest_number = 0;
  // Why the file must not be written over, when some of it could not be read and it could not be
  // kept aside either: a save would lose what was not read. None when it may be written.
  std::optional<std::string> not_written_over;
};

// At most this many runs are kept; the oldest that wait on nobody go first.
inline constexpr std::size_t k_kept_runs = 60;

std::filesystem::path runs_file(const std::filesystem::path& data_folder);

// Reads the runs file. Never fails: a missing file holds no runs; a file that cannot be read is
// set aside (runs.json.unreadable, …), and one with records that cannot be read is copied aside
// there and what can be read of it is kept. When neither can be done, `not_written_over` says why.
// Callers hold `runs_lock`.
StoredRuns read_runs(const std::filesystem::path& data_folder);

// Writes `stored.runs` whole through the atomic writer, in the indented layout, keeping the newest
// `k_kept_runs` but never dropping a run that waits on the person. Fails with the writer's
// sentence, or with `stored.not_written_over` without writing, the file unchanged either way.
// Callers hold `runs_lock` from their read to the end of this call.
std::expected<void, std::string> save_runs(const std::filesystem::path& data_folder, const StoredRuns& stored);

// The one lock over the runs file, for the whole process.
std::mutex& runs_lock();

// The id of a new run: "r" and one more than `stored.highest_number`.
std::string next_run_id(const StoredRuns& stored);

// The first stored run with exactly this id, or none.
std::optional<Run> find_stored_run(const std::filesystem::path& data_folder, std::string_view run_id);

// The live record of a project orchestrator that stands for a run the person started: id "recipe-"
// + the run id, label "Recipe · " + the recipe's name, the run's project and that project's folder
// (none without the project list).
Session recipe_runner_session(const ProjectsStore* projects, const Run& run);

}  // namespace morvik::ide
