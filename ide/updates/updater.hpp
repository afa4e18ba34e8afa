#pragma once
// The program updating itself: asking the update endpoint whether a newer release exists, and
// downloading, checking and installing one. A package is installed only after its length and its
// minisign signature (against the build's update key) have both been checked, and only when the
// signature's trusted comment states the version the endpoint announced ("version:0.3.0" among its
// tab-parted fields); a package that fails any of these installs nothing.
//
// The endpoint answers GET {check address}?current=V&target=T&arch=A with 204 when V is the
// newest, or 200 and a release description:
//   {"version": "0.3.0", "notes": "...", "url": "https://.../package.tar.gz",
//    "size": 123456, "signature": "<the text of the package's .minisig>"}
// The package is a gzip-compressed tar of the program folder's files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/fwd.hpp"
#include "ide/updates/updates_state.hpp"

namespace morvik::ide {

class CommandRegistry;

// What a check came to: {"kind": "newest"} | {"kind": "available", "version", "notes"} |
// {"kind": "notReady", "status"} | {"kind": "unreachable", "detail"}.
struct CheckAnswer {
  std::string kind;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<std::int64_t> status;
  std::optional<std::string> detail;
};
const json::Record<CheckAnswer>& json_codec(json::Tag<CheckAnswer>);

// The release the endpoint offers for this running version, or nothing when it offers none (204,
// or a version that is not newer). Fails with a sentence when it cannot be asked or answers
// something else.
std::expected<std::optional<AvailableUpdate>, std::string> find_update(const UpdaterSettings& settings,
                                                                       std::string_view running_version);

// Asks the endpoint; an update found becomes the kept one (only then is the kept one touched).
CheckAnswer check_for_update(UpdatesState& state, std::string_view running_version);

// Called after each downloaded piece with the bytes so far and the announced length.
using UpdateProgress = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

// Downloads the package, checks its length and signature, then puts its files in place of the
// program's own, keeping the replaced ones in `.update-old` in the program folder. Fails with the
// reason; a failure leaves the program folder as it was.
std::expected<void, std::string> install_update(const AvailableUpdate& update, const UpdaterSettings& settings,
                                                const UpdateProgress& progress);

// Takes the kept update out and installs it, then restarts the program. Fails with "Check for
// updates first." when nothing is kept, else "The update could not be installed: <reason>"; the
// update taken out is dropped either way.
std::expected<void, std::string> install_kept_update(UpdatesState& state, const UpdateProgress& progress);

// Once the program has started from its new files, the replaced ones are no longer needed.
void forget_replaced_program_files(const std::filesystem::path& program_folder);

// Fills the slots of `updates_check` and `updates_install`.
void register_updater_commands(CommandRegistry& commands);

}  // namespace morvik::ide
