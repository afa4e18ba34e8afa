#pragma once
// Where a repository keeps its brain: the install stamp that configures it, the brain root's folder
// text and the repository root a command is about. For the record writers an unusable brain-root
// setting reads as the default; an operation that must refuse it asks `brain_root_or_refusal`.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/base/envelope.hpp"
#include "engine/core/js/js_value.hpp"

namespace morvik::engine {

// What one configured `brainRoot` value means. The value is text the kit reads the same way on
// every system: trimmed with JavaScript's white-space set (U+3000 and U+FEFF included, U+0085 not),
// a backslash read as "/", refused when absolute (a leading "/" or a drive letter and ":") or when any
// segment is "..", and kept otherwise with its trailing "/" removed ("./brain" and "a//b" stay as
// written). No value, or null, configures nothing. A refusal answers ".ai" with its code.
struct BrainRootDecision {
  std::string root = ".ai";
  // "not-a-string", "empty", "absolute", "escapes-repository" or "multiple-roots".
  std::optional<std::string> refusal;
  bool configured = false;  // a configured value was accepted
};
BrainRootDecision brain_root_from_value(const JsValue* value);

// The brain root relative to `repository`, with "/" separators: what the `brainRoot` of the install
// stamp directly under it means, or ".ai" when the stamp is absent, cannot be read as one
// unambiguous JSON object, configures nothing or configures a refused value.
std::string resolve_brain_root(const std::filesystem::path& repository);

// The top of the repository holding `folder`: the nearest folder on the way up (made absolute and
// folded as text, links not resolved) in which ".git", ".hg" or ".svn" exists, as a file or a
// folder; nothing when no folder up to the top has one.
std::optional<std::filesystem::path> find_repository_root(const std::filesystem::path& folder);

// The install stamp that governs a folder: the nearest `tools/brain/brain-kit.json` from the
// folder upwards, never above the repository's top. A stamp that exists but is not UTF-8 JSON
// without a repeated key, or is not an object, is still the one found (`stamp` empty); one that
// cannot be read at all is passed over.
struct KitStampLookup {
  std::optional<JsValue> stamp;                 // the stamp's members when it is a JSON object
  std::optional<std::filesystem::path> folder;  // the folder holding the install
  std::optional<std::filesystem::path> path;    // the stamp file itself
};
KitStampLookup find_kit_stamp(const std::filesystem::path& folder);

// The repository root a command run in `folder` is about: the nearest folder at or above it, up to
// the repository's top, in which the brain root resolves; else the folder of the install stamp that
// governs it; else `folder` itself, which a refused brain-root setting also leaves as it is.
std::filesystem::path brain_root_origin(const std::filesystem::path& folder);

// A brain-root setting this engine cannot honour: the reason code ("empty", "absolute",
// "not-a-string", "multiple-roots", "escapes-repository", "resolves-nowhere-beside-a-real-brain",
// "another-brain-beside-the-configured-root"), the configured value (a text as written, any other
// value as JSON text), where the setting came from and, for the two codes about a second brain, that
// brain's folder shown relative to the install's folder.
struct BrainRootRefusal {
  std::string reason;
  std::string value;
  std::string source = "tools/brain/brain-kit.json";
  std::optional<std::string> other_brain;
};

// The refusal of the brain root configured for a command run in `folder`, or nothing when it can be
// used (an absent setting included). Besides a setting that cannot be read as one folder inside the
// repository, a configured root is refused when it resolves nowhere while a real brain (a folder
// holding every charter file) stands beside it, or when it resolves while a second real brain does:
// beside means the install's own folder, its immediate subfolders and every folder between the
// invocation folder and the install. Reads the disk, never fails.
std::optional<BrainRootRefusal> locate_brain(const std::filesystem::path& folder);

// The brain documents a folder must hold to count as a real brain: "00_NAVIGATION.md" and
// "PROJECT-BRAIN.md".
std::span<const std::string_view> brain_charter_files();

// The first real brain among `searched` and the folders or links directly in `base`, in the order
// of their path texts (UTF-16 code units), leaving out the folder `exclude` names however it is
// reached; nothing when none holds every charter file.
std::optional<std::filesystem::path> find_other_brain(const std::filesystem::path& base,
                                                      const std::vector<std::filesystem::path>& searched,
                                                      const std::optional<std::filesystem::path>& exclude);

// `path` as shown to a person: the rest of it below `base` with "/" separators ("." for `base`
// itself), or the whole path when it does not lie below `base`.
std::string relative_display_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& base);

// The sentence of a refusal's reason code; a code no refusal has gets the general sentence.
std::string brain_root_refusal_message(std::string_view reason);

// The engine's own copy of a refusal code met outside it (an answer of the kit's Node engine), so
// that no other word travels on: the code itself when it is a refusal's, else "refused".
std::string lookup_brain_root_verdict(std::string_view code);

// The lines that tell the person a refused setting stopped the check: where it was set and why it
// was refused, what it is set to, and, when a second brain was found, where it stands and how far
// the search went. Each path and the value are shown through `present`.
std::vector<std::string> brain_root_refusal_lines(const std::filesystem::path& repository,
                                                  const BrainRootRefusal& refusal,
                                                  std::string (*present)(std::string_view));

// Where the brain for a command invoked in `from` is: the nearest folder at or above `from`, up to
// the repository root (only up to the top of the path outside a repository), in which the configured
// brain root exists (links followed, of any kind).
struct BrainLocation {
  std::filesystem::path from;                            // the invocation folder, canonical
  std::optional<std::filesystem::path> at;               // the folder that holds the brain
  std::optional<std::filesystem::path> brain_root;       // the brain folder itself
  std::optional<std::filesystem::path> repository_root;  // the repository root above `from`
  std::vector<std::filesystem::path> checked;            // the folders examined, nearest first
  bool ascended = false;
  // "at-invocation", "ascended", "absent-at-repository-root", "absent-below-repository-root" or
  // "absent-no-repository".
  std::string outcome;
  std::string root_name;
  std::optional<BrainRootRefusal> refusal;  // the brain-root setting, when it cannot be honoured
};

// The location of the brain for a command invoked in `folder`, its refused setting included.
BrainLocation brain_location(const std::filesystem::path& folder);

// The same search for a given root name, without reading the configuration.
BrainLocation resolve_repository_context(const std::filesystem::path& folder, const std::string& root_name);

// "tools/brain/brain-kit.json" under `repository`.
std::filesystem::path install_stamp_path(const std::filesystem::path& repository);

// The install stamp `tools/brain/brain-kit.json` when it is UTF-8 JSON with no key repeated;
// nothing in every other case (missing, unreadable, not JSON).
std::optional<JsValue> read_install_stamp(const std::filesystem::path& repository);

// The brain root of `repository`, or the answer a refused brain-root setting gives.
std::variant<std::string, OperationOutcome> brain_root_or_refusal(const std::filesystem::path& repository);

}  // namespace morvik::engine
