#pragma once
// Changing an installed extension's files all or nothing. A change (an install, an update, a roll
// back) writes the new `files` whole into `.incoming` beside the old ones and flushes it; then an
// intent record, `.change.json` in the extension's folder and written atomically, names the change:
// the identity of the new files and the `manifest.json`, `choices.json` and `kept.json` to write.
// That record is the change's one commit point. The new files are then swapped in for the old with
// one exchange of names, the records written, and the intent and the old files removed. A removal
// renames the extension's folder to `.{id}.removing` before deleting it. Start-up, before any
// program loads, rolls a recorded change forward, drops a change that was never recorded and
// finishes a removal, so a change killed at any point leaves the old extension or the new one.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extensions-model/install/installed.hpp"
#include "extensions-model/validation/pack_check.hpp"

namespace morvik::extensions {

// A bundle file kept beside the installed version, in the extension's `kept` folder.
struct KeptBundleFile {
  std::string name;  // "{version}.mvx"
  std::string bytes;
};

struct ExtensionChange {
  std::string id;
  std::optional<PackFiles> files;             // the whole new `files`; none leaves `files` as it is
  std::string manifest;                       // the new `manifest.json`
  std::string choices;                        // the new `choices.json`
  std::optional<std::string> kept;            // the new `kept.json`; none leaves it
  std::optional<KeptBundleFile> kept_bundle;  // written into `kept` before the change is recorded
  std::vector<std::string> keep_bundles;      // once done, `kept` holds only these (empty: left alone)
};

// Told the name of each step as it is passed ("file", "incoming", "recorded", "swapped", "manifest",
// "choices", "kept-bundle", "kept", "pruned", "done"; "moved", "removed" for a removal), so a test
// can stop the writer there.
using ChangeSteps = std::function<void(std::string_view step)>;

// The identity of a set of files: "sha256:" and the digest of every file's path and content digest,
// in path order. The same for the files in memory and for those read back from a folder.
std::string files_identity(const PackFiles& files);
// The same for the files under `folder`, or none when it cannot be read (a link counts as a file
// whose content is what it points at, so it never matches files in memory that are not links).
std::optional<std::string> folder_identity(const std::filesystem::path& folder);

// Puts the change in place under the extensions lock. Fails, with nothing changed, with "the
// extensions are unavailable", "\"{id}\" is not an extension's id.", "{entry} is not a path inside
// its folder." or a write's sentence; once recorded, a failure leaves the change for start-up to
// finish ("{id}'s change could not be finished now ({why}); it is finished when the IDE next starts.").
std::expected<void, std::string> commit_extension_change(ExtensionsFolder& folder, const ExtensionChange& change,
                                                         const ChangeSteps& steps = {});

// Takes the installed extension `id` away with everything in its folder, under the extensions lock:
// its folder is first renamed out of the way, so it is gone at once even when deleting is cut short.
// Fails with "{id} is not installed." when there is no folder, or the system's sentence.
std::expected<void, std::string> remove_extension_folder(ExtensionsFolder& folder, std::string_view id,
                                                         const ChangeSteps& steps = {});

// What start-up found unfinished.
struct ChangesFinished {
  std::vector<std::string> rolled_forward;  // ids whose recorded change was finished
  std::vector<std::string> dropped;         // ids whose unrecorded or unfinishable change was dropped
  std::vector<std::string> removed;         // ids whose removal was finished
  std::vector<std::string> put_back;        // ids whose `files` was put back from its moving name
};

// Finishes every change the last run left, before any extension loads: recorded changes rolled
// forward, unrecorded `.incoming` folders and temporary siblings removed, `files` left under its
// moving name put back, removals finished, and an extension folder left empty by an unrecorded
// first install taken away. Never fails; what cannot be finished is left for the next start.
ChangesFinished finish_interrupted_changes(const std::filesystem::path& extensions_folder);

}  // namespace morvik::extensions
