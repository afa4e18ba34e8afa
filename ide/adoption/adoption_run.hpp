#pragma once
// Running an adoption, and the state the person follows it by. A run works through the stages on
// an operating-system thread of its own, skipping each stage whose record is stored, so a run that
// was stopped, failed or cut short by the program's end resumes where it left off. Its progress
// lines become events of kind "adoption".

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/adoption/adoption_records.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

class EventLog;
class ProjectsStore;
struct InboxReach;

// What adoption reaches besides the repository. Start-up registers one; tests make their own.
struct AdoptionReach {
  std::filesystem::path data_folder;
  std::shared_ptr<EventLog> events;           // null: progress is not recorded
  std::shared_ptr<SessionRegistry> sessions;  // null: no session counts as working anywhere
  std::shared_ptr<ProjectsStore> projects;    // null: no repository is known
  std::function<void()> projects_changed;     // tells the interface "projects-changed"
  std::function<std::string()> person;        // the person's name, for the events' `by`
  // Answers the inbox card that proposed the adoption in the person's name with `answer`, and tells
  // the asking agent; "There is no proposal {card}." or "That has already been answered." otherwise.
  std::function<std::expected<void, std::string>(std::string_view card, const std::string& answer)> answer_card;
  // The diagnostics note of a run that ended with a failure; unset before start-up opened the log.
  std::function<void(std::string_view detail)> diagnostic;
};

struct AdoptionStage {
  std::string id;
  std::string plain;
  std::string state;
  std::optional<std::string> detail;
};

struct AdoptionState {
  std::string path;
  std::string name;
  bool has_brain = false;
  std::optional<std::string> node;
  std::optional<std::string> problem;
  std::string folder;
  std::optional<Scan> scan;
  std::optional<AdoptionPlan> plan;
  std::optional<Scaffolded> scaffold;
  std::optional<Wired> wire;
  std::optional<Committed> commit;
  std::optional<AdoptionSurvey> survey;
  std::optional<bool> survey_live;
  std::vector<std::string> survey_written;
  std::optional<Verified> verify;
  std::optional<Cancelled> cancelled;
  std::optional<std::string> running;
  std::vector<AdoptionStage> stages;
  std::string next;
  // A run the program's end cut short: the stage it was in. Null otherwise.
  std::optional<Cancelled> interrupted;
  // The last run's refusal or failure, with the stage it stopped in and its end text; null once
  // another run has started, and while one is at work.
  std::optional<Failed> failed;
};
const json::Record<AdoptionStage>& json_codec(json::Tag<AdoptionStage>);
const json::Record<AdoptionState>& json_codec(json::Tag<AdoptionState>);

// The repository's state, assembled afresh from its records, the map of adoptions at work and the
// session registry. Writes nothing, never fails.
AdoptionState read_adoption_state(const AdoptionReach& reach, const std::filesystem::path& repository);

// The repository when it is one of the person's projects' ("{path} is not part of any of your
// projects." otherwise, or the project list's own sentence).
std::expected<std::filesystem::path, std::string> require_known_repository(const AdoptionReach& reach,
                                                                           std::string_view path);

// Checks that an adoption may start and, when it may, calls `answer` (which may refuse, ending it
// there) with the sentence that says it is approved, records the start and starts the run's thread.
std::expected<void, std::string> start_adoption(
    const std::shared_ptr<const AdoptionReach>& reach, const std::filesystem::path& repository, bool wire,
    const std::function<std::expected<void, std::string>(const std::string& answer)>& answer = {});

// Runs the stages on the calling thread and answers the run's end: nothing on success, else the
// end text. `wire` is the person's consent to connecting the agents.
std::optional<std::string> run_adoption(const AdoptionReach& reach, const std::filesystem::path& repository,
                                        const std::vector<std::string>& session_names, bool wire);

// Records one progress line as an event of kind "adoption": "{repository name}: {line}". An empty
// line is not recorded.
void note_adoption_progress(const AdoptionReach& reach, const std::filesystem::path& repository, std::string_view line);

// The names of the live agent sessions that work in the repository's own checkout.
std::vector<std::string> sessions_in_checkout(const AdoptionReach& reach, const std::filesystem::path& repository);

}  // namespace morvik::ide
