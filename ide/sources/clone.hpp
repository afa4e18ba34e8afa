#pragma once
// Cloning a repository into a folder without ever asking for a sign-in, under the person's GitHub
// account, with git's failures turned into plain sentences; and remembering where clones go.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/projects/projects_context.hpp"

namespace morvik::ide {

// Told each progress line git writes while it clones ("Receiving objects:  45% (9/20)").
using CloneProgress = std::function<void(std::string_view line)>;

// Words a failed clone: the address as given and git's whole error output → the sentence.
using CloneFailureWording = std::function<std::string(std::string_view source, std::string_view error_output)>;

// Clones `source` (passed to git as given, after "--") into `target` and answers the repository's
// top folder. A target that already is a clone of the same address (by `remote_key` of its
// `origin`) is answered as it is; any other existing target must be an empty folder, else
// "There is already a folder at {target}. Choose another place, or add that folder instead.".
// Missing parents are made ("Couldn't make the folder {parent} ({error})."). git runs in a session
// of its own with no terminal, GIT_TERMINAL_PROMPT=0 and every other way of asking for a password
// switched off, then `account`'s variables; it runs as long as the network needs. Its failures
// become the sign-in, "There is no repository at", "couldn't be reached" or "git couldn't download"
// sentences; addresses in them are shown without their user part. git fills a folder of its own
// beside the target (`k_partial_clone_options`), moved onto the target only once the clone is
// whole and removed after a failure; such folders left by a killed run are removed first. Nothing
// else is undone after a failure. `wording`, when given, words git's failure in place of
// `clone_failure_sentence`. Blocks the calling thread.
std::expected<std::filesystem::path, std::string> clone_repository(std::string_view source,
                                                                   const std::filesystem::path& target,
                                                                   const AccountEnvChanges& account,
                                                                   const CloneProgress& progress = {},
                                                                   const CloneFailureWording& wording = {});

// `clone_repository`, then remembers the clone folder in `places.json` of `data_folder`: the
// target's parent, or its parent's parent when the parent is named after the address's owner
// (ASCII case ignored). Remembering is best effort and never fails the clone.
std::expected<std::filesystem::path, std::string> clone_repository_into_place(const std::filesystem::path& data_folder,
                                                                              std::string_view source,
                                                                              const std::filesystem::path& target,
                                                                              const AccountEnvChanges& account,
                                                                              const CloneProgress& progress = {});

// The sentence for a clone that git ended with a non-zero code and `error_output`. Pure.
std::string clone_failure_sentence(std::string_view source, std::string_view error_output);

}  // namespace morvik::ide
