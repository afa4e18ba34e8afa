/*
 * Connects the names of the file commands to functions that look up a project, call the file
 * helpers and return JSON, text or an error sentence. Most commands start with `find_place`, which
 * turns the project and root names from the arguments into a project, its sessions and a root
 * folder; the file helpers then get that folder with the relative path. Commands that span all
 * projects go through `project_list` instead. The argument structs are described by `json_codec`
 * overloads, and `register_files_commands` ties everything together.
 */
#include "ide/files/files_command_table.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/json/nlohmann.hpp"
#include "common/text/unicode.hpp"
#include "ide/command/project_args.hpp"
#include "ide/command/registry.hpp"
#include "ide/files/file_view.hpp"
#include "ide/files/files_reach.hpp"
#include "ide/files/find_files.hpp"
#include "ide/files/markdown.hpp"
#include "ide/files/path_open.hpp"
#include "ide/files/project_files.hpp"
#include "ide/files/room_file_url.hpp"
#include "ide/files/typed_path.hpp"
#include "ide/projects/projects_store.hpp"
#include "platform/known_folders.hpp"

namespace morvik::ide {
namespace {

// Either the result or a sentence that says why there is none; commands pass a helper's sentence
// on unchanged.
template <class T>
using Answer = std::expected<T, std::string>;

// `root` names one of the project's roots and `rel` is a path inside it; reading and the Markdown
// preview share this shape.
struct FileArgs {
  std::string project;
  std::string root;
  std::string rel;
};
struct PreviewArgs {
  std::string project;
  std::string root;
  std::string rel;
  bool scripts = false;
};
// The overloads differ only in their tag type, which selects the struct. The codec is a
// function-local static, built once on first use, so the returned reference stays valid for later
// calls.
const json::Record<PreviewArgs>& json_codec(json::Tag<PreviewArgs>) {
  static const auto codec = json::Record<PreviewArgs>("PreviewArgs")
                                .field("project", &PreviewArgs::project)
                                .field("root", &PreviewArgs::root)
                                .field("rel", &PreviewArgs::rel)
                                .field("scripts", &PreviewArgs::scripts);
  return codec;
}
struct ListArgs {
  std::string project;
  std::string root;
  std::string rel;
  bool show_ignored = false;
};
// `opened` is the mark of what the editor opened (the view's `sha256`, "" for a new file); without it
// the text is written whatever the file holds now.
struct WriteArgs {
  std::string project;
  std::string root;
  std::string rel;
  std::string text;
  std::optional<std::string> opened;
};

// An absent `root` and an empty one differ: absent means the repositories' own folders, while an
// empty text is looked up as a root name.
struct FindArgs {
  std::string project;
  std::string query;
  std::optional<std::string> root;
};
struct TypedArgs {
  std::string typed;
};
const json::Record<TypedArgs>& json_codec(json::Tag<TypedArgs>) {
  static const auto codec = json::Record<TypedArgs>("TypedArgs").field("typed", &TypedArgs::typed);
  return codec;
}
struct QueryArgs {
  std::string query;
};

// `root` is marked optional to match its `std::optional` member, so a request may leave it out.
const json::Record<FindArgs>& json_codec(json::Tag<FindArgs>) {
  static const auto codec = json::Record<FindArgs>("FindArgs")
                                .field("project", &FindArgs::project)
                                .field("query", &FindArgs::query)
                                .field("root", &FindArgs::root, json::optional);
  return codec;
}
const json::Record<QueryArgs>& json_codec(json::Tag<QueryArgs>) {
  static const auto codec = json::Record<QueryArgs>("QueryArgs").field("query", &QueryArgs::query);
  return codec;
}
// `reveal` and the optional `rel` go straight to `open_project_path` together with the folders
// that may be opened.
struct OpenArgs {
  std::string path;
  std::optional<std::string> rel;
  bool reveal = false;
};
const json::Record<OpenArgs>& json_codec(json::Tag<OpenArgs>) {
  static const auto codec = json::Record<OpenArgs>("OpenArgs")
                                .field("path", &OpenArgs::path)
                                .field("rel", &OpenArgs::rel, json::optional)
                                .field("reveal", &OpenArgs::reveal);
  return codec;
}
const json::Record<FileArgs>& json_codec(json::Tag<FileArgs>) {
  static const auto codec = json::Record<FileArgs>("FileArgs")
                                .field("project", &FileArgs::project)
                                .field("root", &FileArgs::root)
                                .field("rel", &FileArgs::rel);
  return codec;
}
// The JSON name is "showIgnored" although the member is `show_ignored`; callers depend on the JSON
// name.
const json::Record<ListArgs>& json_codec(json::Tag<ListArgs>) {
  static const auto codec = json::Record<ListArgs>("ListArgs")
                                .field("project", &ListArgs::project)
                                .field("root", &ListArgs::root)
                                .field("rel", &ListArgs::rel)
                                .field("showIgnored", &ListArgs::show_ignored);
  return codec;
}
// `opened` has to stay optional: without it the write is unconditional, whereas "" stands for a
// file that was new when opened.
const json::Record<WriteArgs>& json_codec(json::Tag<WriteArgs>) {
  static const auto codec = json::Record<WriteArgs>("WriteArgs")
                                .field("project", &WriteArgs::project)
                                .field("root", &WriteArgs::root)
                                .field("rel", &WriteArgs::rel)
                                .field("text", &WriteArgs::text)
                                .field("opened", &WriteArgs::opened, json::optional);
  return codec;
}

// The project, a copy of the session list and, when asked for, the named root of the project.
struct Place {
  Project project;
  std::vector<Session> sessions;
  FileRoot root;
};

// A copy of the project list; the list's error when it is unavailable.
Answer<std::vector<Project>> project_list(CommandContext& ctx) {
  auto reach = ctx.state<FilesReach>();
  // Either the shared state or the project store inside it can be absent, and both cases give the
  // same sentence.
  if (!reach || !reach->projects) return std::unexpected(std::string(k_project_list_unavailable));
  return reach->projects->projects_snapshot();
}

// A null `root` means the caller needs no root; `place.root` is then left with empty fields and
// must not be used as a folder. The project is found first, so an unknown project is reported
// before an unknown root.
Answer<Place> find_place(CommandContext& ctx, const std::string& project_name, const std::string* root) {
  auto reach = ctx.state<FilesReach>();
  if (!reach) return std::unexpected(std::string(k_project_list_unavailable));
  auto project = find_project(reach->projects.get(), project_name);
  if (!project) return std::unexpected(std::move(project.error()));
  // The sessions come from a callback that may be unset, which counts as no sessions. `project` is
  // moved from here, so later lines use `place.project`.
  Place place{std::move(*project), reach->sessions ? reach->sessions() : std::vector<Session>{}, {}};
  if (root != nullptr) {
    // The sessions are passed along with the root name, so they must be gathered before this call;
    // `file_write` later relies on the writers in the root found.
    auto found = resolve_project_root(*worktree_list_cache(ctx), place.project, *root, place.sessions);
    if (!found) return std::unexpected(std::move(found.error()));
    place.root = std::move(*found);
  }
  return place;
}

Answer<nlohmann::ordered_json> files_roots(const ProjectArgs& a, CommandContext& ctx) {
  auto place = find_place(ctx, a.project, nullptr);
  if (!place) return std::unexpected(std::move(place.error()));
  // `Age::recent` lets a new worktree show up once the kept list is two seconds old, without
  // running git on each request.
  const auto roots = list_repository_roots(
      *worktree_list_cache(ctx), project_repositories(place->project), WorktreeListCache::Age::recent,
      [&](const std::string& folder) { return writers_at(folder, place->sessions); });
  auto out = nlohmann::ordered_json::array();
  for (const auto& root : roots) out.push_back(file_root_json(root));
  return out;
}

Answer<json::Raw> files_list(const ListArgs& a, CommandContext& ctx) {
  auto place = find_place(ctx, a.project, &a.root);
  if (!place) return std::unexpected(std::move(place.error()));
  auto listing = read_folder_listing(place->root.path, a.rel, a.show_ignored);
  if (!listing) return std::unexpected(std::move(listing.error()));
  // The listing supplies its own JSON, which is wrapped as it is instead of being rebuilt as a
  // tree.
  return json::Raw{listing->json()};
}

Answer<nlohmann::ordered_json> file_read(const FileArgs& a, CommandContext& ctx) {
  auto place = find_place(ctx, a.project, &a.root);
  if (!place) return std::unexpected(std::move(place.error()));
  // The root's writers go into the view, so the viewer learns who works in the folder along with
  // the content.
  auto view = read_file_view(place->root.path, a.rel, place->root.writers);
  if (!view) return std::unexpected(std::move(view.error()));
  return file_view_json(*view);
}

Answer<std::string> file_markdown(const FileArgs& a, CommandContext& ctx) {
  auto place = find_place(ctx, a.project, &a.root);
  if (!place) return std::unexpected(std::move(place.error()));
  // The writers are left empty because only the view's text is used here.
  auto view = read_file_view(place->root.path, a.rel, {});
  if (!view) return std::unexpected(std::move(view.error()));
  // Images, binary files and files over the limit have no text. An empty file does have one and is
  // rendered.
  if (!view->text) return std::unexpected(a.rel + " is not text the preview can show.");
  // Pictures are read beside the file: its folder relative to the root, with "/".
  std::string base = a.rel;
  // Both separators are accepted before the last part is cut off: "docs\guide\a.md" gives
  // "docs/guide", and "a.md" gives an empty base, the root itself.
  std::ranges::replace(base, '\\', '/');
  const std::size_t slash = base.rfind('/');
  base.resize(slash == std::string::npos ? 0 : slash);
  const std::string root = place->root.path;
  // The callback holds `root` and `base` by reference, so both must outlive the rendering, as
  // these locals do.
  return render_markdown(*view->text,
                         [&](std::string_view target) { return markdown_image_source(root, base, target); });
}

Answer<std::string> file_preview_url(const PreviewArgs& a, CommandContext& ctx) {
  auto place = find_place(ctx, a.project, &a.root);
  if (!place) return std::unexpected(std::move(place.error()));
  // The file is not read by this function; the root folder, the path and the scripts choice are
  // handed on to build the address.
  return room_file_url(place->root.path, a.rel, a.scripts);
}

Answer<std::uint64_t> file_write(const WriteArgs& a, CommandContext& ctx) {
  auto place = find_place(ctx, a.project, &a.root);
  if (!place) return std::unexpected(std::move(place.error()));
  // One writer in the root is enough to refuse, and this happens before the write helper is
  // called, so the file stays as it was. The sentence is built from the writers' labels.
  if (!place->root.writers.empty()) return std::unexpected(read_only_sentence(place->root.writers));
  return write_root_file(place->root.path, a.rel, a.text, a.opened);
}

// The folders a find or a search looks in: the named root, else every repository's own folder.
Answer<std::vector<SearchRoot>> search_roots(CommandContext& ctx, const FindArgs& a) {
  // The pointer refers into the arguments, which outlive the call; it is null when no root was
  // named.
  auto place = find_place(ctx, a.project, a.root ? &*a.root : nullptr);
  if (!place) return std::unexpected(std::move(place.error()));
  if (a.root) return std::vector<SearchRoot>{{place->root.path, place->root.repository}};
  std::vector<SearchRoot> roots;
  // Only the repositories' own folders are added, so files in a linked worktree are looked for
  // when that worktree is named as the root.
  for (const auto& repository : project_repositories(place->project))
    roots.push_back({repository.path, repository.name});
  return roots;
}

Answer<nlohmann::ordered_json> files_find(const FindArgs& a, CommandContext& ctx) {
  auto roots = search_roots(ctx, a);
  if (!roots) return std::unexpected(std::move(roots.error()));
  auto out = nlohmann::ordered_json::array();
  // Hits are added in the order `find_files` returns them.
  for (const auto& hit : find_files(*roots, a.query)) out.push_back(found_file_json(hit));
  return out;
}

Answer<nlohmann::ordered_json> files_find_everywhere(const QueryArgs& a, CommandContext& ctx) {
  std::vector<EverywhereRepository> repositories;
  // An unavailable project list is not an error here: the search goes on with no repositories.
  if (auto projects = project_list(ctx)) {
    for (const auto& project : *projects) {
      for (const auto& repository : project.repositories)
        repositories.push_back({project.name, repository.name, repository.path});
    }
  }
  auto out = nlohmann::ordered_json::array();
  // The file lists come from the cache returned by `FileListCache::process()`, not from the
  // command context.
  for (const auto& hit : find_everywhere(FileListCache::process(), repositories, a.query))
    out.push_back(ranked_file_json(hit));
  return out;
}

Answer<nlohmann::ordered_json> files_search(const FindArgs& a, CommandContext& ctx) {
  auto out = nlohmann::ordered_json::array();
  // A query of white space gives an empty array before the project is looked up, so even an
  // unknown project brings no error in that case. Otherwise the query is passed on untrimmed.
  if (text::trim_white_space(a.query).empty()) return out;
  auto roots = search_roots(ctx, a);
  if (!roots) return std::unexpected(std::move(roots.error()));
  for (const auto& match : search_files(*roots, a.query)) out.push_back(search_match_json(match));
  return out;
}

// Every problem is an answer of kind "none"; the command itself never fails.
// The data folder and every project folder may be opened; a program or launcher is only shown.
Answer<nlohmann::ordered_json> path_open(const OpenArgs& a, CommandContext& ctx) {
  // The list starts empty and grows with what is available: no shared state leaves it empty, and a
  // failing project list leaves just the data folder.
  std::vector<std::string> allowed;
  if (auto reach = ctx.state<FilesReach>()) {
    allowed.push_back(reach->data_folder.string());
    if (auto projects = project_list(ctx)) {
      // The folders come through the shared worktree cache, so asking for them does not have to
      // run git for each open.
      auto folders = project_folders(*worktree_list_cache(ctx), *projects);
      allowed.insert(allowed.end(), folders.begin(), folders.end());
    }
  }
  auto opened = open_project_path(a.path, a.rel, a.reveal, allowed);
  // A refusal becomes the command's error; success has nothing to report and is answered with JSON
  // null.
  if (!opened) return std::unexpected(std::move(opened.error()));
  return nullptr;
}

Answer<nlohmann::ordered_json> path_resolve(const TypedArgs& a, CommandContext& ctx) {
  // Each row carries the project and repository names beside the path, so a match can be traced to
  // its project. Without a project list the rows stay empty and the typed path is still resolved.
  std::vector<RepositoryRow> rows;
  if (auto projects = project_list(ctx)) {
    for (const auto& project : *projects) {
      for (const auto& repository : project.repositories)
        rows.push_back({project.name, repository.name, repository.path});
    }
  }
  std::vector<std::filesystem::path> desktops;
  // The home folder may be unknown, in which case there is no desktop folder to try.
  if (const auto home = platform::home_folder(platform::process_environment())) desktops.push_back(*home / "Desktop");
  return typed_path_json(resolve_typed_path(a.typed, rows, desktops));
}

}  // namespace

void register_files_commands(CommandRegistry& commands) {
  // All the commands share this option because their work can wait on the disk or on git. The
  // names below are what callers use, so renaming one breaks them.
  const CommandOptions blocking{.work = Work::blocking};
  commands.add("files_roots", files_roots, blocking);
  commands.add("files_list", files_list, blocking);
  commands.add("file_read", file_read, blocking);
  commands.add("file_write", file_write, blocking);
  commands.add("file_markdown", file_markdown, blocking);
  commands.add("file_preview_url", file_preview_url, blocking);
  commands.add("files_find", files_find, blocking);
  commands.add("files_find_everywhere", files_find_everywhere, blocking);
  commands.add("files_search", files_search, blocking);
  commands.add("path_resolve", path_resolve, blocking);
  commands.add("path_open", path_open, blocking);
}

}  // namespace morvik::ide
