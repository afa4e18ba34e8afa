#pragma once
// The project map an agent reads to find its way in one project: the repositories with their
// branches, the sessions working there (running and stopped), the main orchestrator, the latest
// changes the person made to the project, the waivers in force and the project's goals. Built
// afresh from the stores each time; nothing is kept.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

class RecentProjectChanges;
struct InboxStore;
struct SessionModelTables;

// What the map reads besides the repositories and the session list it is handed: the data folder
// (waivers and goals), the inbox (the cards that grant waivers), the model choices, the person's
// recent changes, and the rule for which sessions the caller may see.
struct ProjectMapReach {
  std::filesystem::path data_folder;
  std::shared_ptr<InboxStore> inbox;                     // null: no waiver is in force
  SessionModelTables* models = nullptr;                  // null: no session has a chosen kind
  std::shared_ptr<RecentProjectChanges> recent_changes;  // null: no change is shown
  // Whether `caller` may see `other`; every session is seen while it is unset.
  std::function<bool(const Session& caller, const Session& other)> shares_scope;
};

struct MapRepository {
  std::string name;
  std::string path;
  std::optional<std::string> branch;  // none on a detached head, or when git fails
  bool has_brain = false;             // the folder holds `.ai`
};
const json::Record<MapRepository>& json_codec(json::Tag<MapRepository>);

struct MapSession {
  std::string id;
  std::string label;
  std::optional<std::string> name;  // the name kept when it was started
  std::string kind;                 // "project orchestrator", "build", "the person's shell", …
  std::optional<std::string> model_reason;
  SessionRole role = SessionRole::agent;
  AgentKind agent = AgentKind::shell;
  std::string repository;
  std::optional<std::string> branch;
  std::string works_in;
  bool running = false;
  bool you = false;  // the calling session
};
const json::Record<MapSession>& json_codec(json::Tag<MapSession>);

struct MapMainOrchestrator {
  std::string id;
  std::string label;
  bool running = false;
  bool you = false;
};
const json::Record<MapMainOrchestrator>& json_codec(json::Tag<MapMainOrchestrator>);

struct MapChange {
  std::string what;
  std::string by;
  std::string door;  // "talk" when it came through an agent's proposal, else "hand"
  std::optional<std::string> proposed;
  std::uint64_t at = 0;
};
const json::Record<MapChange>& json_codec(json::Tag<MapChange>);

struct MapWaiver {
  std::string id;
  std::string session;
  std::string label;
  std::string repository;
  std::vector<std::string> acts;
  std::string reason;
  std::string card;
  std::uint64_t minutes_left = 0;
};
const json::Record<MapWaiver>& json_codec(json::Tag<MapWaiver>);

struct MapGoal {
  std::string id;
  std::string title;
  std::string done_when;
  std::string from;
  std::optional<std::string> repository;
  std::optional<std::string> delivered_to;
};
const json::Record<MapGoal>& json_codec(json::Tag<MapGoal>);

struct ProjectMap {
  std::string project;
  std::vector<MapRepository> repositories;
  std::vector<MapSession> sessions;  // live, in registry order
  std::vector<MapSession> stopped;   // ended, in registry order
  std::optional<MapMainOrchestrator> main_orchestrator;
  std::vector<MapChange> recent_changes;  // the last ten, oldest first
  std::vector<MapWaiver> waivers;         // in force now
  std::vector<MapGoal> goals;             // newest first
};
const json::Record<ProjectMap>& json_codec(json::Tag<ProjectMap>);

// The map of `project` as `caller` may see it, from a copy of the session registry. Never fails: a
// part whose source cannot be read is empty (or none). Runs git once per repository: call it off
// the command tasks.
ProjectMap build_project_map(const Project& project, const std::vector<Session>& sessions, const ProjectMapReach& reach,
                             const Session& caller);

}  // namespace morvik::ide
