#pragma once
// The file-claims check: agents working in worktrees of their own in one repository that change the
// same files are found while their work is under way, and the project's orchestrator is told once
// per set of common files.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

inline constexpr std::string_view k_ide_sender_id = "ide";
inline constexpr std::string_view k_ide_sender_label = "Morvik (the IDE)";

struct FileConflict {
  std::string repository;
  std::string a;  // the earlier session in registry order
  std::string b;
  std::vector<std::string> files;  // in byte order, never empty
  std::string a_label;
  std::string b_label;
  std::string project;
};

// A session's changed files relative to its repository's root: uncommitted and untracked changes
// plus what its branch changed since the commit the person's checkout is on. None when git fails or
// runs past its deadline.
std::optional<std::vector<std::string>> session_touched_files(const Session& session,
                                                              const std::string& repository_folder);

// The message that tells a project's orchestrator of a conflict.
std::string file_conflict_message(const FileConflict& conflict);

// What the check reaches: the session and project lists, the data folder whose audit log it
// writes, and the road words take to a session.
struct FileClaimsReach {
  std::shared_ptr<SessionRegistry> sessions;
  std::shared_ptr<ProjectsStore> projects;
  std::filesystem::path data_folder;
  SendToSession send;
};

// One check: finds the conflicts and tells each new one (delivery, "message" event, audit entry).
// Answers the conflicts it told.
std::vector<FileConflict> file_claims_check(const FileClaimsReach& reach);

// A wake-up of the watcher's thread: a check when none has begun in the last minute.
void file_claims_round(const FileClaimsReach& reach,
                       std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace morvik::ide
