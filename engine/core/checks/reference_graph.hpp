#pragma once
// The reference graph: the registry of anchors (the canonical documents others refer to, their old
// names and the paths allowed to keep them), the names a line of text mentions, and the index of
// every place in a repository that mentions an anchor by its current or an old name. Names are
// compared by identity (folded and lower-cased), never by substring.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/checks/boundaries.hpp"

namespace morvik::engine {

// The governed form of a name or line: the ledger's comparison key with Cyrillic and Greek
// look-alike letters folded to the ASCII letter they imitate.
std::string normalize_governed_name(std::string_view text);
// The same, written into `out` (whose memory is used again).
void normalize_governed_name(std::string_view text, std::string& out);
// The same for a text that needs no character table to read (ASCII, en and em dashes, curly
// quotes); false, with `out` left unspecified, for any other.
bool normalize_plain_governed_name(std::string_view text, std::string& out);
// The governed form, lower-cased with the full Unicode mapping.
std::string name_identity(std::string_view text);
// Not empty, and every character a name character (no white space, bracket, quote or one of
// , ; : ! ? * | < > # `).
bool is_whole_name(std::string_view text);

// Orders names as the engine lists them: punctuation (in a fixed sequence) before digits before
// letters (without case) before everything else; a prefix first.
bool name_order_less(std::string_view a, std::string_view b);

struct AnchorAlias {
  std::string token;
  std::string status;  // "dead" or "transitional"
  std::string identity;
};

enum class CanonicalResolution { resolves, missing, not_a_path };

struct Anchor {
  std::string id;
  std::string canonical;
  std::vector<AnchorAlias> aliases;
  std::vector<std::string> frozen;
  CanonicalResolution resolution = CanonicalResolution::not_a_path;
  std::optional<std::string> spine_member;
  bool product_rename_contradiction = false;
};

struct SpineMember {
  std::string name;
  std::vector<std::string> canonicals;
};

// The six required brain documents with the paths they are known by under `repository`.
std::vector<SpineMember> brain_document_paths(const std::filesystem::path& repository);

struct Registry {
  std::vector<Anchor> anchors;
  std::vector<std::string> spine_missing;  // spine members no anchor names, in spine order
  std::filesystem::path registry_path;
  bool is_installed_registry = false;
  std::vector<std::string> roots, ignore;
  std::optional<std::vector<std::string>> scan_exts;
  std::vector<std::string> scan_names;
};

// The registry at `path` (relative paths are taken from `repository`), or the one sentence that
// refuses it whole. A registry that describes a repository that moved on still loads.
std::expected<Registry, std::string> load_registry(const std::filesystem::path& path,
                                                   const std::filesystem::path& repository);

struct Mention {
  std::size_t offset = 0;  // bytes into the line
  std::string run;
  std::vector<std::string> tails;  // identities of the last segment, the last two, … all of them
};

std::vector<Mention> name_mentions(std::string_view line);
// The name made by a line ending in a hyphen and the start of the next line.
std::optional<Mention> wrapped_mention(std::string_view line, std::optional<std::string_view> next);
bool mentions_name(const std::vector<Mention>& mentions, const std::optional<Mention>& wrapped,
                   std::string_view identity);

// Whether `path` (repository-relative, "/" separators) matches one of the glob patterns ("**" any
// text, "*" within one segment), or "Invalid regular expression: /{expression}/: {reason}".
std::expected<bool, std::string> matches_any(std::string_view path, const std::vector<std::string>& patterns);

struct Reference {
  std::string anchor_id;
  std::string canonical;
  std::string file;
  std::uint64_t line = 0;  // 0 for a file or folder name
  std::string text;
  std::string kind;  // "current" or "stale"
  std::string token;
  std::string status;  // "current", "dead" or "transitional"
  bool frozen = false;
  std::string mention;  // "text", "file" or "directory"
};

struct ReferenceIndex {
  std::vector<Reference> references;
  std::vector<ScanBoundary> skips;
  std::uint64_t scanned = 0;
  std::uint64_t anchors = 0;
};

// Every mention of the registry's anchors under `roots` (relative to `repository`), or the
// sentence of a root that could not be walked or a frozen pattern that does not compile.
std::expected<ReferenceIndex, std::string> build_reference_index(const Registry& registry,
                                                                 const std::vector<std::string>& roots,
                                                                 const std::filesystem::path& repository);

struct StaleReferences {
  std::vector<const Reference*> errors;    // dead old names outside frozen paths
  std::vector<const Reference*> warnings;  // transitional old names outside frozen paths
};
StaleReferences find_stale_references(const ReferenceIndex& index);

}  // namespace morvik::engine
