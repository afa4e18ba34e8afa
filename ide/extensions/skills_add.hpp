#pragma once
// Adding an installed extension's skills to one of the person's repositories: each SKILL.md of its
// pack is copied into the repository's `.agents/skills/{skill}`, kept out of git by the skills
// block of the exclude file, and recorded in the extension's `enrolled.json` so that exactly those
// copies can be taken out again. Nothing is written through a link: a linked `.agents` on the way
// counts as a folder the pack did not add. Adds and take-outs hold the store's `enrolled_lock`.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

struct ExtensionsStore;
class ProjectsStore;

// Copies the skills and answers "Copied {n skills} into {folder}'s .agents/skills (written, not
// committed): {ids}. Agents there route to them by their frontmatter.". Refuses, before anything is
// written, with "{id} is not installed.", "{name} is off; turn it on first.", "{name} brings no
// skills.", "{repository} is not in one of your projects; skills are added only to a project's
// repositories.", "{repository} is not on this computer.", "{label} is working in that checkout;
// one writer at a time there (law 8). Try again when it is done." or "{folder} already has a skill called
// {skill} that this pack did not add, so nothing was copied."; later with the block's, the pack's
// or the writer's sentence.
std::expected<std::string, std::string> add_extension_skills(ExtensionsStore& store, const ProjectsStore* projects,
                                                             SessionRegistry* sessions, std::string_view id,
                                                             std::string_view repository);

// What taking a pack's skills out of a repository did, in the order of their records.
struct TakeOutResult {
  std::vector<std::string> taken_out;  // removed, or already gone
  std::vector<std::string> kept;       // changed since they were added, so left in place
};

// Takes out every skill the extension's records name for `repository` (path keys compared) whose
// SKILL.md is still what was copied, their block entries unless another recorded copy still needs
// them, and `.agents` folders left empty; never deleting through a link. Keeps the records of the
// other repositories only. Refuses with "This pack has added no skills to {folder}." or the
// working-session sentence; fails with "{folder} is not a path inside the pack.", the remover's,
// the block's or the records' sentence.
std::expected<TakeOutResult, std::string> take_out_skills(ExtensionsStore& store, SessionRegistry* sessions,
                                                          std::string_view id, std::string_view repository);

// Start-up's part, before any program loads: an add killed part-way, named by the
// `.skills-adding.json` it wrote before anything else, is finished when the pack still holds what
// it read, else undone, so the repository, its exclude file and the records are wholly as they were
// before it or after it.
void finish_adding_skills(ExtensionsStore& store);

}  // namespace morvik::ide
