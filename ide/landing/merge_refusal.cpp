/*
 * Works out whether a branch can be merged and, if not, words the refusal. Git is asked first
 * which files conflict between HEAD and the branch; the landing's own record of the person's edits
 * is consulted only when that names none. When both reasons apply, the conflict is therefore the
 * one reported.
 */
#include "ide/landing/merge_refusal.hpp"

#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/landing/landing_context.hpp"

namespace morvik::ide {
namespace {

std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace

std::optional<std::string> explain_merge_refusal(const LandingContext& landing, std::string_view project,
                                                 std::string_view session, std::string_view label,
                                                 const std::filesystem::path& checkout, std::string_view branch) {
  if (auto conflicts = merge_tree_conflicts(checkout, "HEAD", branch); conflicts && !conflicts->empty())
    return std::string(label) + "'s work would conflict with your checkout in " + listed(*conflicts) +
           ", so nothing was merged and your files are as they were. Ask it to rework its change on top of yours.";
  // The callback is optional: when it is unset, only the git comparison above can refuse.
  if (!landing.same_lines_as_person) return std::nullopt;
  const std::vector<std::string> paths = landing.same_lines_as_person(project, session);
  if (paths.empty()) return std::nullopt;
  return std::string(label) + "'s work changes the same lines of " + listed(paths) +
         " that you changed while the orchestrator was set aside. It did not land, so your edits stand as you left "
         "them. Ask it to rework its change on top of yours.";
}

}  // namespace morvik::ide
