#pragma once
// What each file edit of an agent did, read from the transcript its own program writes: every
// successful file-editing tool call becomes one numbered step with a unified-diff patch per file.
// Claude Code's conversation logs give Edit, MultiEdit and Write calls; Codex's session logs give
// apply_patch calls. The transcript is only read (its program may still be appending to it).
//
// Pure functions and one reader that holds no state; all are safe from any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/agents/agent_kind.hpp"

namespace morvik::ide {

struct StepDiff {
  std::uint32_t step = 0;  // from 1 within one transcript; one Codex call may give several files one step
  std::string file;        // relative to the session's working folder when inside it
  std::string patch;       // header lines then hunks, every line ended by a line feed
  bool operator==(const StepDiff&) const = default;
};
// {"step", "file", "patch"}.
const json::Record<StepDiff>& json_codec(json::Tag<StepDiff>);

// What of a session the reader needs.
struct StepSubject {
  AgentKind agent = AgentKind::shell;
  std::string cwd;
};

// How many of the last steps a reading keeps.
inline constexpr std::uint32_t k_steps_kept = 500;

// The step diffs of one transcript, in step order, at most the last 500 steps. Never fails: a file
// that cannot be opened gives none, a line that is not valid UTF-8 ends the reading with what came
// before it, and a line or call that does not read as expected contributes nothing.
std::vector<StepDiff> step_diffs_from_transcript(const std::filesystem::path& transcript, const StepSubject& session);

// `path` with every backslash made "/" and trailing "/" removed.
std::string slash_path(std::string_view text);

// The display path of a file: the rest of `path` after `folder` and a "/" when it lies inside the
// folder (ASCII case and slash direction ignored), else `path` unchanged.
std::string relative_to_folder(std::string_view path, std::string_view folder);

// The lines of a text cut at line feeds, one carriage return dropped from each; an empty last
// piece is no line.
std::vector<std::string_view> split_lines(std::string_view text);

// "@@ -1,<old> +1,<new> @@" (and " <context>" when given), a line feed, then every line with its own.
std::string hunk_from_lines(const std::vector<std::string>& lines, std::string_view context);

// A patch of `file` with one hunk per (old text, new text) pair.
std::string patch_from_edits(std::string_view file, const std::vector<std::pair<std::string, std::string>>& pairs);

struct FilePatch {
  std::string file;
  std::string patch;
  bool operator==(const FilePatch&) const = default;
};

// The file patches of one apply_patch text, in the patch's order.
std::vector<FilePatch> file_patches_from_apply_patch(std::string_view patch, std::string_view folder);

}  // namespace morvik::ide
