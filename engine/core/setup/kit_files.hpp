#pragma once
// Who owns each file under tools/brain/ and what an install manifest's state means: the fixed
// tables the install integrity row words its findings with.

#include <optional>
#include <string_view>

namespace morvik::engine {

struct FileCustody {
  std::string_view gate;
  std::string_view means;
  std::optional<std::string_view> remedy;
};

// The rule of a custody class; any word that is not one of the first seven classes gives the
// retired rule.
const FileCustody& file_class_description(std::string_view class_word);

struct ManifestVerdict {
  std::string_view grade;  // "verified", "presence-only" or "broken"
  std::string_view means;
  std::optional<std::string_view> clause;
  std::optional<std::string_view> remedy;
};

// The verdict of an install-manifest state; an unknown code reads as a sound manifest.
const ManifestVerdict& install_manifest_verdict(std::string_view state);

}  // namespace morvik::engine
