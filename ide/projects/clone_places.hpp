#pragma once
// Where new clones go, and which repositories are already on this computer: the clone folder of
// `places.json`, the comparison key of git addresses, and the map of local clones by that key.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs/write_atomic.hpp"

namespace morvik::ide {

// A clone is made beside its target, in a folder named "{target's name}.{pid}-{count}.cloning",
// and moved into place once git has finished: a clone cut short never stands where a finished one
// would, and the name says what it is.
inline constexpr morvik::fs::AtomicWriteOptions k_partial_clone_options{.temp_suffix = "cloning",
                                                                        .keep_extension = true};

// How `places.json` is written: through a sibling whose name ends in ".part".
inline constexpr morvik::fs::AtomicWriteOptions k_places_write_options{};

// The clone folder: `cloneInto` of `places.json` in `data_folder` when it is a string (exactly as
// written); else the parent of the first of `repository_folders` when it has one; else
// `default_clone_folder`. An unreadable or malformed file, or a link standing at the name (never read
// through), counts as absent. Never fails; reads one file.
std::filesystem::path read_places(const std::filesystem::path& data_folder,
                                  const std::vector<std::filesystem::path>& repository_folders);

// Why `places.json` in `data_folder` cannot be used, as a fragment for parentheses; none when it is
// missing or reads. A writer sets such a file aside before writing over it.
std::optional<std::string> places_file_problem(const std::filesystem::path& data_folder);

// "Morvik" in the person's home folder ($HOME, set but empty counts as set), or "./Morvik" when
// HOME is not set.
std::filesystem::path default_clone_folder();

// The one comparison key of git addresses: the scp form, https, ssh and git schemes, a user part,
// a ".git" ending, trailing slashes and letter case make no difference, so every written form of
// one repository gives the same key ("github.com/acme/api"). A file:// address gives its path with
// "/" separators; any other text is only trimmed, lower-cased and stripped of its ending. Pure.
std::string remote_key(std::string_view address);

// The address as it may be shown: a user part (and the password or token that may come with it)
// between "://" and the host is removed, so "https://ana:tok@host/x" shows as "https://host/x".
// scp-style addresses ("git@host:x") carry no secret and stay as they are. Pure.
std::string address_without_user(std::string_view address);

// `text` with `address_without_user` applied to every "scheme://" address inside it, for messages
// that quote an address (git's own error output among them). Pure.
std::string without_user_parts(std::string_view text);

// remote key of `origin` → folder, for `repository_folders` (first, in order) and then for every
// entry of `clone_folder` that holds ".git"; the first folder with a key wins. Folders where git
// fails are passed over. Runs git once per candidate, a few at once, and blocks until all have
// answered; never fails.
std::map<std::string, std::string> local_clones(const std::vector<std::filesystem::path>& repository_folders,
                                                const std::filesystem::path& clone_folder);

}  // namespace morvik::ide
