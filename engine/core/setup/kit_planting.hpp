#pragma once
// Planting the carried kit into the target folder of `brain init`: every offered kit file that is
// missing is created whole or not at all (a candidate beside it, flushed, renamed into place without
// ever replacing what appeared meanwhile), one that exists is skipped, and a destination that is a
// link or leads outside the target is refused. Never overwrites a file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/repository/record_paths.hpp"

namespace morvik::engine {

// The install record: tools/brain/brain-kit.json under `folder` when it reads as JSON other than null.
std::optional<JsValue> read_install_record(const std::filesystem::path& folder);

// The Node-style code of a failed folder creation or write ("EEXIST", "ENOTDIR", "EISDIR",
// "ENOTEMPTY", "EROFS", "ENOSPC", "ENOENT", "EPERM" or "unknown").
std::string scaffold_error_code(int error);

// The folders `make_directories` would create for `folder`, outermost first, or the code that stops it:
// "EEXIST" when something other than a plain folder stands at `folder`, "ENOTDIR" when an existing
// ancestor is not a folder. Writes nothing.
std::variant<std::vector<std::filesystem::path>, std::string> plan_missing_directories(
    const std::filesystem::path& folder);
// Creates the folder `relative` ("/"-separated) of `target` with whatever of it is missing, the
// target too, each reached from the one above without leaving the target and each new one's name
// flushed into its parent; the code of the first failure, or nothing.
std::optional<std::string> make_directories(const std::filesystem::path& target, std::string_view relative);

// A symbolic link at `path`, or a file with a second name.
bool is_link_or_hard_link(const std::filesystem::path& path);

struct RefusedKitFile {
  std::string path;
  std::string outcome;  // "refused" or "failed"
  std::string reason;
};

struct Planting {
  std::vector<std::string> created;  // or, in a dry run, that a run would create
  std::vector<std::string> skipped;
  std::vector<RefusedKitFile> refused;
};

// Plants the kit into `target`: all 62 files on a first install, only those under tools/brain/ on a
// re-run. A dry run decides the same and writes nothing.
Planting plant_kit(const std::filesystem::path& target, bool reinstall, bool dry_run);

// The kit engine files among `skipped` that are not this kit's copy: neither its bytes nor the digest
// the install record read before planting holds for them.
std::vector<std::string> find_collisions(const std::filesystem::path& target, const std::vector<std::string>& skipped,
                                         const std::optional<JsValue>& record);

// The string elements of the record's `customerOwned` list, in order.
std::vector<std::string> customer_owned_paths(const std::optional<JsValue>& record);

}  // namespace morvik::engine
