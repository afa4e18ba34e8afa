#pragma once
// Who owns each file under tools/brain/ and what an install manifest's state means: the fixed
// tables the install integrity row words its findings with.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Paths here are native: "/" is the only separator, and a backslash is an ordinary character of a name.

// The path without its trailing "/" separators; unchanged when it has none or is nothing but them.
std::string trim_trailing_separators(std::string_view path);

// The segments of a path: trailing separators dropped, then cut at every "/"; empty segments between
// adjacent separators stay.
std::vector<std::string_view> split_path_segments(std::string_view path);

// Trailing separators dropped, the part after the last "/" (the path's last component).
std::string path_base_name(std::string_view path);

// These never look at the disk, so a path need not exist. Segments compare exactly: two names that
// differ in letter case are two names.

// `target` resolved against `base` (an absolute target stands alone), with empty and "." segments
// dropped, ".." folded against the segment before it (never above the root) and no trailing "/":
// "/repo" and "../x" give "/x", "/repo" and "" give "/repo".
std::string resolve_path_text(std::string_view base, std::string_view target);

// The folder of a path: "." without a "/", "/" for a name in the root, else the text before the last
// "/" (so the folder of "a/b/" is "a/b").
std::string path_dir_name(std::string_view path);

// Whether two path segments name the same entry: byte for byte, since letter case counts here.
bool same_segment(std::string_view a, std::string_view b);

// The text with its separators written as "/". On this system they already are, and a backslash is
// an ordinary character of a name, so the text comes back unchanged.
std::string forward_slashes(std::string_view text);

// `target` relative to `base`, segment by segment (`same_segment`): a ".." for each segment of `base`
// past the common ones, then the rest of `target` as written, joined by "/"; empty when they are the
// same path, and `target` unchanged when their first segments differ (one absolute, one not).
std::string relative_path(std::string_view base, std::string_view target);
// `relative_path` with forward slashes, the form the wiring names files in.
std::string relative_path_slashed(std::string_view base, std::string_view target);

// Whether a relative path leaves its base: it begins with ".." (also a name such as "..x") or is
// absolute.
bool escapes_repository(std::string_view relative);

// One word of a package.json script command, and whether the wiring reader took it for a file operand.
struct ScriptWord {
  std::string text;
  bool file_operand = false;
};

// The five guard scripts brain:check runs, in the order their script keys are listed.
inline constexpr std::array<std::string_view, 5> k_guard_scripts = {"check-no-versioning.mjs", "check-structure.mjs",
                                                                    "check-skills-router.mjs", "check-references.mjs",
                                                                    "check-record.mjs"};

// The next of the five guard scripts the command runs, reading from `*cursor` on and leaving it
// after every word it looked at; nothing when the words run out.
std::optional<std::string> next_guard_script(const std::vector<ScriptWord>& words, std::size_t* cursor);

}  // namespace morvik::engine
