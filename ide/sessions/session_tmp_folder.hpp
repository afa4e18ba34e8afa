#pragma once
// The temporary folder a Codex session gets inside its working folder, `.morvik/tmp`, so that its
// scratch files stay beside its work and out of git. The folder is the program's own only while
// its `.gitignore` holds exactly the marker text; anything else found there is left alone.
// Failures are never reported: without the folder the program uses its usual temporary folder,
// and a tidy-up that cannot remove something leaves it in place.

#include <filesystem>
#include <optional>
#include <string_view>

#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

// The `.gitignore` that marks the folder as the program's own and keeps everything in it out of git.
inline constexpr std::string_view k_tmp_folder_marker =
    "# Codex's temporary files while a Morvik session works here; never part of a change.\n*\n";

// `.morvik/tmp` inside `working_folder`.
std::filesystem::path session_tmp_folder(const std::filesystem::path& working_folder);

// True when the folder's `.gitignore` holds exactly the marker text (false when it is missing or
// cannot be read).
bool is_own_tmp_folder(const std::filesystem::path& folder);

// Makes the working folder's temporary folder ready and gives it, or none. It is used when it does
// not exist yet, is empty, or is already the program's own; the marker is written when missing or
// different. A folder that holds something else is not the program's and is left alone.
std::optional<std::filesystem::path> prepare_tmp_folder(const std::filesystem::path& working_folder);

// Empties and removes the working folder's temporary folder once no live session of the registry
// works in that folder (same place by path), then removes `.morvik` when nothing else is left in
// it. Whatever cannot be removed stays, and then so do the marker and the folder. Does nothing when
// the registry's lock is poisoned or the folder is not the program's own.
void tidy_tmp_folder(SessionRegistry& registry, const std::filesystem::path& working_folder);

}  // namespace morvik::ide
