#pragma once
// Pushing landed work to `origin`, never forced, and the per-repository setting that switches it
// off: `landing-push.json` in the data folder, the list of repository paths that landing does not
// push (a repository not listed pushes).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

// The paths listed in `landing-push.json` in `data_folder`; empty when the file is missing,
// unreadable or not a JSON array of texts.
std::vector<std::string> read_landing_push_list(const std::filesystem::path& data_folder);

// False when a listed path names the same place as `repository` (separators compared as path keys).
bool push_enabled_for(const std::filesystem::path& data_folder, std::string_view repository);

// Switches pushing on or off for `path`: every entry naming the same place goes, and `path` is
// listed as given when `on` is false. The file is written whole through a temporary sibling; a file
// that was there but did not read is set aside first (said on standard error), never written over.
// Fails with "The setting could not be kept (…).", or with the sentence of a file that could not be
// set aside.
std::expected<void, std::string> set_landing_push(const std::filesystem::path& data_folder, std::string_view path,
                                                  bool on);

// Pushes `branch` of the checkout at `checkout` to the same branch of origin, and says how it went
// in one sentence: pushed; no origin; origin holds work this checkout lacks (not a fast-forward);
// or refused for another reason (a hook declining, a missing credential, no network), with git's
// words. git's answer is read in the C locale from its porcelain status, so a hook's message is never
// taken for git's own; git cannot prompt and is stopped after a time limit. Never fails as a call.
std::string push_landed_branch(const std::filesystem::path& checkout, std::string_view branch);

}  // namespace morvik::ide
