#pragma once
// The steps of landing one session's work that touch git or the worktree: the look check's test,
// what stands in the way of a merge (ignored files of the person's that the work would replace),
// the merge itself, and what is said when the worktree's removal (worktree_removal.hpp) fails. Each
// blocks while git runs, with a deadline, and cannot prompt.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/look/look_run.hpp"
#include "ide/machine/worktree_removal.hpp"

namespace morvik::ide {

struct LandingContext;
struct LandingPlanEntry;
struct Session;

// Whether `folder`'s design/look keeps an approved picture: a name ending in ".png" (lower case,
// not the whole name).
bool has_look_pictures(const std::filesystem::path& folder);

// How long the look check during a landing waits for its development server, and how often it looks.
struct LookServerWait {
  std::chrono::nanoseconds limit = std::chrono::seconds(120);
  std::chrono::milliseconds poll{250};
  std::chrono::nanoseconds stop_limit = std::chrono::seconds(15);
  std::chrono::nanoseconds build_limit = std::chrono::seconds(300);
};

// The look check of a worktree that keeps approved pictures, over the page shown as the Look room's
// preview shows it. With a dev or start script, its development server (the repository's
// node_modules lent when the worktree has none) is started in a terminal session "Look check ·
// {repository}" with BROWSER=none, its loopback address read from the last 200 lines of its
// screen, the look run made over it, and the server stopped again however it went. Without one, a
// `build` script is run the same way and its fresh output (dist, build or out) served on loopback;
// else the worktree's own index.html is served. Fails with "{repository} keeps approved pictures of
// its look but has no dev or start script to run it by." when it has none of these, "`npm` is not
// installed on this machine.", the starter's sentence, "{repository}'s development server stopped
// before its look could be checked.", "{repository}'s development server did not start within two
// minutes.", the build's or the site server's sentence, or the look run's own.
std::expected<Report, std::string> look_check_for_landing(LandingContext& landing, const LandingPlanEntry& entry,
                                                          const std::filesystem::path& worktree,
                                                          const LookServerWait& wait = {});

// The files `branch` would write over in the checkout although the person keeps them there as
// ignored files (a .env): git's merge overwrites ignored files without asking. In git's order.
std::expected<std::vector<std::string>, std::string> ignored_files_in_the_way(const std::filesystem::path& checkout,
                                                                              std::string_view branch);

// The sentence that refuses the merge over those files.
std::string ignored_files_refusal(std::string_view label, const std::vector<std::string>& files);

// Merges `branch` into the checkout with a merge commit and `message`; answers the new HEAD's short
// hash. A failed merge is aborted, so the checkout is as it was: "it conflicts with the checkout in
// {files}", or git's own text.
std::expected<std::string, std::string> merge_landing_branch(const std::filesystem::path& checkout,
                                                             std::string_view branch, std::string_view message);

// "{branch} did not land: {error}."
std::string branch_not_landed_text(std::string_view branch, std::string_view error);

// What a check that passed with something to look at names: the "to look at: " line's rest, else
// the first line that is not blank, else "the checks gave a warning but named nothing".
std::string check_warning_words(std::string_view output);

// Whether a live session of `sessions` works in `folder`.
bool live_session_in_folder(const std::vector<Session>& sessions, std::string_view folder);

// "Landed, but its worktree could not be removed: {error}", or, when the worktree went and only the
// branch stayed, "Landed, and its worktree is gone, but its branch {branch} could not be removed:
// {error}".
std::string worktree_not_removed_text(const RemovalFailure& failure, std::string_view branch);

}  // namespace morvik::ide
