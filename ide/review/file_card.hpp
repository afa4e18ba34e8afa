#pragma once
// The card of one file of the person's projects: its size, and whether an agent session made it,
// that is, whether the file is among the session's uncommitted changes or, for a session in a
// worktree of its own, among what it committed since leaving the person's branch. Only reads;
// blocks while git runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/fwd.hpp"
#include "ide/files/file_roots.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

class ProjectsStore;

struct FileCard {
  std::uint64_t size_bytes = 0;
  bool made_by_agent = false;
  bool operator==(const FileCard&) const = default;
};
// {"sizeBytes", "madeByAgent"}.
const json::Record<FileCard>& json_codec(json::Tag<FileCard>);

// The card of `path`, or none when it lies outside every project's folders (their worktrees listed
// through `worktrees`), cannot be resolved or
// is not a regular file. Any failure while asking git whether `session` made it answers false.
std::optional<FileCard> file_card(SessionRegistry& sessions, const ProjectsStore& projects,
                                  WorktreeListCache& worktrees, std::string_view path,
                                  const std::optional<std::string>& session);

}  // namespace morvik::ide
