#pragma once
// Reading what the person typed or pasted to add a repository: a folder's path, a GitHub link,
// owner/name, another git address, or a recipe. The reading changes nothing: it says which folder
// the text names and what is in it, or where a clone would come from, where it would land and what
// stands in the way.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ide/projects/arrival.hpp"
#include "ide/projects/projects_context.hpp"

namespace morvik::json {
class Writer;
class Reader;
struct Value;
}  // namespace morvik::json

namespace morvik::ide {

// GitHub's web address, with its trailing slash: clone addresses and pages are made from it.
inline constexpr std::string_view k_github_web_root = "https://github.com/";

// What a text names, before the disk is asked.
struct FolderSource {
  std::filesystem::path path;
};
struct RemoteSource {
  std::string clone_url;             // as typed, or made from owner/name for GitHub
  std::string name;                  // the bare repository name
  std::optional<std::string> owner;  // may be empty for an scp address whose path begins with "/"
  std::optional<std::string> web;    // the GitHub page; none for other hosts
};
struct TemplateSource {
  std::string recipe;
};
using ParsedSource = std::variant<FolderSource, RemoteSource, TemplateSource>;

// What reading needs of the machine, so that the rules can be checked without touching it.
struct SourceSurroundings {
  std::optional<std::string> home;  // HOME, for "~"; "." when unset
  // True when something exists at the text taken as a path relative to the current folder.
  std::function<bool(std::string_view)> exists_here;

  static SourceSurroundings of_process();
};

// A typed source is a folder's path or an address: the longest text read, in characters (a path
// the system takes is shorter still).
inline constexpr std::size_t k_source_text_limit = 4096;

// Reads the text by the first rule that fits: "recipe:"/"template:" forms, http(s) addresses (a
// GitHub page must name owner and repository), "git@host:path", ssh/git/file addresses,
// owner/name (two plain names, unless such a relative folder exists), else a folder path ("~" is
// the home folder). Quotes and white space around the text are dropped. Refuses with one sentence
// for an empty text, a text longer than `k_source_text_limit`, a recipe, a GitHub page that is not a repository, an scp
// address without ":", and an address that names no repository; addresses in these sentences are shown without their
// user part. Also refuses an owner or name that cannot be a single folder's name (".", "..", a
// separator), so that a clone always lands inside the clone folder. Pure apart from
// `surroundings`.
std::expected<ParsedSource, std::string> parse_source(std::string_view input, const SourceSurroundings& surroundings);

// The text with white space and surrounding quote characters removed.
std::string cleaned_source_text(std::string_view input);

// The name without trailing "/" and then without every trailing ".git" ("api.git.git" gives "api").
std::string bare_repository_name(std::string_view text);

// Not empty, not beginning with ".", only ASCII letters, digits, "-", "." and "_".
bool is_plain_repository_name(std::string_view text);

struct SourceAnswer {
  std::string kind;  // "folder" or "remote"
  std::string name;
  std::string path;  // the folder, or where the clone would be made
  std::optional<Arrival> arrival;
  std::optional<std::string> clone_url;  // kept whole here; shown without its user part
  std::optional<std::string> web;
  std::optional<std::string> home;  // the clone folder, for a clone
  bool already_here = false;        // the address names a repository already on this computer
  std::optional<std::string> problem;
};

// The answer for a folder: its arrival, or the examination's refusal as the problem; a folder the
// project already holds has the "already part of" problem. Never fails; runs git.
SourceAnswer folder_answer(const Project& project, const std::filesystem::path& folder,
                           const std::filesystem::path& worktree_folder);

// Finds the project by its exact name (its absence, or the list's unavailability, is the refusal),
// reads the text, and answers a folder, a repository already on this computer (looked up among
// every project's repositories and the clone folder by `remote_key`), or a clone with its
// destination inside the clone folder and any "There is already a folder at" problem. Refusals are
// those of `parse_source`. Changes nothing; blocks while git runs.
std::expected<SourceAnswer, std::string> read_source(
    ProjectsContext& ctx, std::string_view project, std::string_view input,
    const SourceSurroundings& surroundings = SourceSurroundings::of_process());

// The exact project named `name` from a snapshot, or why there is none.
std::expected<Project, std::string> project_named(const ProjectsStore& store, std::string_view name);

// Written {kind, name, path, arrival, cloneUrl, web, home, alreadyHere, problem}, missing values as
// null, the clone address without its user part; read back as written.
struct SourceAnswerCodec {
  using value_type = SourceAnswer;
  bool read(const json::Value& v, json::Reader& r, SourceAnswer& out) const;
  void write(json::Writer& w, const SourceAnswer& answer) const;
};
const SourceAnswerCodec& json_codec(json::Tag<SourceAnswer>);

}  // namespace morvik::ide
