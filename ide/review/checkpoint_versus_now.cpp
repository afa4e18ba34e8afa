/*
 * Shows what changed in each place of a checkpoint since it was taken, by taking a snapshot of the
 * place now and comparing it with the saved one. A failure in one place is kept in that place's
 * `problem` and the others are still compared; only an unknown checkpoint fails the whole call.
 */
#include "ide/review/checkpoint_versus_now.hpp"

#include "common/json/read.hpp"
#include "ide/git/git.hpp"
#include "ide/landing/checkpoints.hpp"
#include "ide/landing/project_checkpoints.hpp"

namespace morvik::ide {

const json::Record<CheckpointPlace>& json_codec(json::Tag<CheckpointPlace>) {
  static const auto codec = json::Record<CheckpointPlace>("CheckpointPlace")
                                .field("path", &CheckpointPlace::path)
                                .field("kind", &CheckpointPlace::kind)
                                .field("branch", &CheckpointPlace::branch)
                                .field("branchNow", &CheckpointPlace::branch_now)
                                .field("head", &CheckpointPlace::head)
                                .field("headNow", &CheckpointPlace::head_now)
                                .field("files", &CheckpointPlace::files)
                                .field("added", &CheckpointPlace::added)
                                .field("removed", &CheckpointPlace::removed)
                                .field("problem", &CheckpointPlace::problem);
  return codec;
}

namespace {

// A failed command and an empty answer both become none. A detached HEAD therefore has no branch,
// and a repository without commits has no head.
std::optional<std::string> answer_or_none(const std::filesystem::path& folder, std::vector<std::string> args) {
  auto out = run_git(folder, args);
  if (!out || out->empty()) return std::nullopt;
  return std::move(*out);
}

CheckpointPlace compare_place(const Checkpoint::Entry& entry) {
  CheckpointPlace place{.path = entry.path, .kind = entry.kind, .branch = entry.branch, .head = entry.head};
  std::error_code ec;
  // Checked before git is run in the folder. The answer still carries the branch and head saved in
  // the checkpoint.
  if (!std::filesystem::is_directory(entry.path, ec)) {
    place.problem = std::string(k_place_gone);
    return place;
  }
  place.branch_now = answer_or_none(entry.path, {"symbolic-ref", "--short", "-q", "HEAD"});
  place.head_now = answer_or_none(entry.path, {"rev-parse", "--verify", "-q", "HEAD"});
  auto now = diff_snapshot(entry.path, "morvik: the working tree, against a checkpoint");
  if (!now) {
    place.problem = now.error();
    return place;
  }
  // The saved snapshot comes first, so the changes read forward from the checkpoint to now;
  // swapping the two would turn additions into removals.
  auto files = diff_files_between(entry.path, entry.snapshot, *now);
  if (!files) {
    place.problem = files.error();
    return place;
  }
  place.files = std::move(*files);
  // Counted from `place.files`, because `files` has been moved from by now.
  std::tie(place.added, place.removed) = count_totals(place.files);
  return place;
}

}  // namespace

std::expected<std::vector<CheckpointPlace>, std::string> diff_against_checkpoint(
    const std::filesystem::path& checkpoints_file, std::string_view project, std::string_view id) {
  auto checkpoint = find_checkpoint(checkpoints_file, project, id);
  if (!checkpoint)
    return std::unexpected("There is no checkpoint " + std::string(id) + " in \"" + std::string(project) + "\".");
  std::vector<CheckpointPlace> places;
  // The places keep the checkpoint's order, and a checkpoint without entries gives an empty list,
  // not an error.
  for (const Checkpoint::Entry& entry : checkpoint->entries) places.push_back(compare_place(entry));
  return places;
}

}  // namespace morvik::ide
