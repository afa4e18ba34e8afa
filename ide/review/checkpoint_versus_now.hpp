#pragma once
// How each folder of a checkpoint differs from the same folder now: its branch and HEAD then and
// now, and every file that differs between the checkpoint's snapshot and a snapshot taken now
// (committed and uncommitted work alike). Only reads; each snapshot is a commit no ref keeps.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/review/session_diff.hpp"

namespace morvik::ide {

struct CheckpointPlace {
  std::string path;
  std::string kind;  // "checkout" or "worktree"
  std::optional<std::string> branch;
  std::optional<std::string> branch_now;
  std::optional<std::string> head;
  std::optional<std::string> head_now;
  std::vector<DiffFile> files;
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  std::optional<std::string> problem;  // why the folder was not compared; files then empty
};
// {"path", "kind", "branch", "branchNow", "head", "headNow", "files", "added", "removed",
// "problem"}; absent texts written as null.
const json::Record<CheckpointPlace>& json_codec(json::Tag<CheckpointPlace>);

// The sentence of a folder that is no longer there.
inline constexpr std::string_view k_place_gone =
    "it is gone — a worktree whose work has landed since, or a folder moved away";

// One place per entry of checkpoint `id` of `project` in `checkpoints_file`, in the entries' order.
// A problem in one place never stops the others. Fails only with
// "There is no checkpoint {id} in "{project}".". Blocks while git runs.
std::expected<std::vector<CheckpointPlace>, std::string> diff_against_checkpoint(
    const std::filesystem::path& checkpoints_file, std::string_view project, std::string_view id);

}  // namespace morvik::ide
