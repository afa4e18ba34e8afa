#pragma once
// Where an adoption keeps its progress, and what a running adoption shares with the rest of the
// program: its stage word and its stop flag, found through one map of adoptions at work.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/adoption/adoption_records.hpp"

namespace morvik::ide {

// The repository's adoption state folder: `<data folder>/adoptions/<stem>-<hash>`. The hash is
// FNV-1a over the repository path as it is written (trailing separators dropped), kept to 40 bits:
// paths are case-sensitive here, so two repositories whose paths differ only in case have folders
// of their own. Touches no file.
std::filesystem::path adoption_state_path(const std::filesystem::path& data_folder,
                                          const std::filesystem::path& repository);

// The last component of a repository path as text; empty when it has none.
std::string repository_name_of(const std::filesystem::path& repository);

// A running adoption's stage cell and stop flag, shared with whoever looks it up.
struct AdoptionHandles {
  std::shared_ptr<sync::Poisonable<std::string>> stage;
  std::shared_ptr<std::atomic<bool>> stop;
};

AdoptionHandles new_adoption_handles(std::string stage);

// The map of adoptions at work, keyed by state folder (compared as paths).
using AdoptionMap = std::vector<std::pair<std::string, AdoptionHandles>>;
sync::Poisonable<AdoptionMap>& adoptions_at_work();

// The handles of the adoption at work in the state folder; none when there is none or the map is
// unavailable.
std::optional<AdoptionHandles> adoption_in_progress(const std::filesystem::path& folder);
// With the map's lock held: puts the entry in, handing back the one it replaced.
std::optional<AdoptionHandles> insert_adoption_in_progress(AdoptionMap& map, const std::filesystem::path& folder,
                                                           AdoptionHandles handles);
// With the map's lock held: takes the entry out.
std::optional<AdoptionHandles> remove_adoption_in_progress(AdoptionMap& map, const std::filesystem::path& folder);

void set_stage(const AdoptionHandles& handles, std::string_view stage);
// The stage word, or none when its lock is poisoned.
std::optional<std::string> stage_word(const AdoptionHandles& handles);
bool cancel_requested(const AdoptionHandles& handles);

std::vector<std::string> slash_paths(std::vector<std::string> paths);

// The print of the file at `path` under the repository (links followed); none when its metadata
// cannot be read.
std::optional<FilePrint> file_print(const std::filesystem::path& repository, std::string_view path);

}  // namespace morvik::ide
