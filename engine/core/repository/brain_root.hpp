#pragma once
// Where a repository keeps its brain: the install stamp that configures it, the brain root's folder
// text and the repository root a command is about. For the record writers an unusable brain-root
// setting reads as the default; an operation that must refuse it asks `brain_root_or_refusal`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/base/envelope.hpp"
#include "engine/core/js/js_value.hpp"

namespace morvik::engine {

// The brain root relative to the repository, with "/" separators: the install stamp's `brainRoot`
// when it is a plain relative folder inside the repository, else ".ai".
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

// The repository root a command run in `folder` is about: the folder of the install stamp that
// governs it, else `folder` itself.
std::filesystem::path brain_root_origin(const std::filesystem::path& folder);

// A brain-root setting this engine cannot honour: the reason code ("empty", "absolute",
// "not-a-string", "multiple-roots", "escapes-repository"), the configured value as JSON text, and
// where the setting came from.
struct BrainRootRefusal {
  std::string reason;
  std::string value;
  std::string source = "tools/brain/brain-kit.json";
};

// The refusal of the brain root configured for `repository`, or nothing when it can be used (an
// absent setting included).
std::optional<BrainRootRefusal> locate_brain(const std::filesystem::path& repository);

// The sentence of a refusal's reason code; a code no refusal has gets the general sentence.
std::string brain_root_refusal_message(std::string_view reason);

// The engine's own copy of a refusal code met outside it (an answer of the kit's Node engine), so
// that no other word travels on: the code itself when it is a refusal's, else "refused".
std::string lookup_brain_root_verdict(std::string_view code);

// The two lines that tell the person a refused setting stopped the check, each path shown through
// `present`.
std::vector<std::string> brain_root_refusal_lines(const std::filesystem::path& repository,
                                                  const BrainRootRefusal& refusal,
                                                  std::string (*present)(std::string_view));

// Where the brain for a command invoked in `from` is: the nearest folder at or above `from`, up to
// the repository root (the nearest folder holding ".git"; only `from` itself outside a repository),
// that holds the configured brain root folder.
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
