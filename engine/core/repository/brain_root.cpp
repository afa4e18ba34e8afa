/*
 * Decides which folder of a repository holds the brain, or why the configured one is refused. The
 * setting is read from the nearest install stamp found upwards, checked first as text and then
 * through links, and joined to each folder from the starting one up to the repository root.
 * locate_brain combines these steps and also looks for a second brain nearby. The root name from
 * resolve_brain_root carries no refusal, so callers that must respect one ask locate_brain first,
 * as brain_root_or_refusal does.
 */
#include "engine/core/repository/brain_root.hpp"

#include <algorithm>

#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/js/js_value.hpp"
#include "engine/core/repository/json_file.hpp"
#include "engine/core/repository/record_paths.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

fs::path install_stamp_path(const fs::path& repository) { return repository / "tools" / "brain" / "brain-kit.json"; }

// A missing or null value is no setting and gives a default decision, neither configured nor
// refused. Any other value is either refused with a code or accepted in cleaned form, so "
// docs\brain/ " becomes "docs/brain".
BrainRootDecision brain_root_from_value(const JsValue* value) {
  const auto refused = [](std::string code) { return BrainRootDecision{.refusal = std::move(code)}; };
  if (!value || value->is_null()) return {};
  const std::string* text = value->string();
  if (!text) {
    const JsArray* list = value->array();
    // A list is refused whatever its length, but only two or more entries count as several roots;
    // a list of one is reported as not being a string.
    return refused(list && list->size() > 1 ? "multiple-roots" : "not-a-string");
  }
  std::string root(js_trim(*text));
  if (root.empty()) return refused("empty");
  // Separators are unified before the checks, so that "..\x" and "\x" are caught by the same tests
  // as their forward-slash spellings.
  std::replace(root.begin(), root.end(), '\\', '/');
  const bool drive = root.size() >= 2 && ((root[0] | 0x20) >= 'a' && (root[0] | 0x20) <= 'z') && root[1] == ':';
  // The drive test needs just a letter and a colon, so "C:docs" is refused as well as "c:/docs".
  // Refusing a leading slash also means the stripping of trailing slashes below has to stop at
  // some other character and cannot empty the text.
  if (root.front() == '/' || drive) return refused("absolute");
  // Whole segments are compared, so a folder named "..." passes. "a/../b" is refused although it
  // would end up inside, because a parent step is not allowed anywhere.
  for (std::size_t at = 0; at <= root.size();) {
    const std::size_t end = std::min(root.find('/', at), root.size());
    if (std::string_view(root).substr(at, end - at) == "..") return refused("escapes-repository");
    at = end + 1;
  }
  while (root.back() == '/') root.pop_back();
  return {.root = std::move(root), .configured = true};
}

namespace {

// The `brainRoot` member of the install stamp directly under `folder`, exactly as the stamp holds
// it; nothing when the stamp is absent, cannot be read as one unambiguous JSON object, or has no
// such member.
std::optional<JsValue> configured_root_value(const fs::path& folder) {
  const JsonFileRead read = read_json_file_checked(install_stamp_path(folder));
  if (!read.document || !read.document->root().is_object()) return std::nullopt;
  const JsValue stamp = js_value_of(read.document->root());
  const JsValue* member = stamp.object()->find("brainRoot");
  return member ? std::optional<JsValue>(*member) : std::nullopt;
}

}  // namespace

// A refusal is dropped here, and the caller gets the root that a refused decision carries by
// default.
std::string resolve_brain_root(const fs::path& repository) {
  const std::optional<JsValue> configured = configured_root_value(repository);
  return brain_root_from_value(configured ? &*configured : nullptr).root;
}

namespace {

// The stamp-level reading of a brain-root setting: a refusal of the value itself, or the accepted
// text as written (nothing when no setting is configured).
struct ConfiguredRoot {
  std::optional<BrainRootRefusal> refusal;
  std::optional<std::string> text;
};

ConfiguredRoot read_configured_root(const fs::path& root) {
  const std::optional<JsValue> configured = configured_root_value(root);
  const BrainRootDecision decision = brain_root_from_value(configured ? &*configured : nullptr);
  // Past this line the setting is present and not null, since those two cases give neither a
  // refusal nor a configured root. That is what allows `configured` to be dereferenced below.
  if (!decision.refusal && !decision.configured) return {};
  const std::string* written = configured->string();
  BrainRootRefusal refusal{.value = written ? *written : json_stringify(*configured)};
  if (decision.refusal) {
    refusal.reason = *decision.refusal;
    return {.refusal = refusal};
  }
  // A root whose text stays inside can still lead out through a link.
  std::error_code ec;
  // weakly_canonical follows links in the part of the path that exists and accepts a tail that
  // does not, so a root not yet created can still be judged. From base /r, a link to /other gives
  // "../other" and is refused, while /r/brain gives "brain" and passes.
  const fs::path base = fs::weakly_canonical(root, ec);
  const fs::path resolved = fs::weakly_canonical(root / decision.root, ec);
  const fs::path relative = resolved.lexically_relative(base);
  if (ec || relative.empty() || *relative.begin() == "..") {
    refusal.reason = "escapes-repository";
    return {.refusal = refusal};
  }
  return {.text = *written};
}

// `path` folded lexically and without a trailing separator, so that two spellings of one folder
// compare equal component by component.
fs::path folder_key(const fs::path& path) {
  fs::path out = path.lexically_normal();
  // A normalised "a/b/" keeps an empty last component, and parent_path removes just that. The
  // has_relative_path test leaves a bare file-system root as it is.
  if (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
  return out;
}

fs::path canonical_or_normal(const fs::path& path) {
  auto canonical = canonical_path(path);
  return canonical ? *canonical : normalize_path(path);
}

// status follows links, so a dangling link counts as missing, and so does a path that cannot be
// examined.
bool exists_followed(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

}  // namespace

std::span<const std::string_view> brain_charter_files() {
  static constexpr std::string_view files[] = {"00_NAVIGATION.md", "PROJECT-BRAIN.md"};
  return files;
}

// Returns the first folder, in text order, that holds every charter file and is not `exclude`.
// Candidates are the searched folders and the direct subfolders of `base`; nothing deeper is
// opened.
std::optional<fs::path> find_other_brain(const fs::path& base, const std::vector<fs::path>& searched,
                                         const std::optional<fs::path>& exclude) {
  std::vector<fs::path> candidates;
  const auto add = [&](const fs::path& folder) {
    const fs::path key = folder_key(folder);
    if (std::none_of(candidates.begin(), candidates.end(), [&](const fs::path& c) { return folder_key(c) == key; }))
      candidates.push_back(folder);
  };
  const auto by_text = [](const fs::path& a, const fs::path& b) {
    return js_string_cmp(text::lossy_utf8(a.native()), text::lossy_utf8(b.native())) < 0;
  };
  for (const fs::path& folder : searched) add(folder);
  std::vector<fs::path> listed;
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // Links are listed without asking what they lead to, because the charter test below passes
    // over any that do not reach a folder with the files.
    if (it->is_symlink(kind) || it->is_directory(kind)) listed.push_back(it->path());
  }
  std::sort(listed.begin(), listed.end(), by_text);
  for (const fs::path& folder : listed) add(folder);
  // Directory listings come in no fixed order, so sorting makes the reported folder the same on
  // each run when several qualify.
  std::sort(candidates.begin(), candidates.end(), by_text);
  const std::optional<fs::path> excluded =
      exclude ? std::optional(folder_key(canonical_or_normal(*exclude))) : std::nullopt;
  for (const fs::path& candidate : candidates) {
    // Both sides are resolved through links before comparing, so a link to the configured brain is
    // not mistaken for a second one.
    if (excluded && folder_key(canonical_or_normal(candidate)) == *excluded) continue;
    const auto charter = brain_charter_files();
    if (std::all_of(charter.begin(), charter.end(),
                    [&](std::string_view name) { return exists_followed(candidate / name); }))
      return candidate;
  }
  return std::nullopt;
}

std::string relative_display_path(const fs::path& path, const std::optional<fs::path>& base) {
  if (base) {
    const fs::path inner = folder_key(path);
    const fs::path outer = folder_key(*base);
    // Comparing by component keeps /r2 from counting as inside /r. From base /r, /r/docs/x gives
    // "docs/x" and /r itself gives ".", while a path outside falls through to its full text.
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    if (o == outer.end()) {
      fs::path rest;
      for (; i != inner.end(); ++i) rest /= *i;
      std::string out = text::lossy_utf8(rest.generic_string());
      std::replace(out.begin(), out.end(), '\\', '/');
      return out.empty() ? "." : out;
    }
  }
  return text::lossy_utf8(path.native());
}

// Nothing is returned when there is no setting or when the setting stands. A value refused by
// itself ends the check before any search; otherwise a second brain is refused whether or not the
// configured root exists, and that difference picks the reason.
std::optional<BrainRootRefusal> locate_brain(const fs::path& folder) {
  const KitStampLookup stamp = find_kit_stamp(folder);
  ConfiguredRoot configured = read_configured_root(stamp.folder ? *stamp.folder : folder);
  if (configured.refusal || !configured.text) return configured.refusal;
  const BrainLocation context = resolve_repository_context(folder, resolve_brain_root(*stamp.folder));
  const std::optional<fs::path> base = stamp.folder ? stamp.folder : context.repository_root;
  if (!base) return std::nullopt;
  // The folders walked while resolving are searched along with the install's subfolders, and the
  // brain already found is excluded so that it does not count against itself.
  const std::optional<fs::path> other = find_other_brain(*base, context.checked, context.brain_root);
  if (!other) return std::nullopt;
  return BrainRootRefusal{.reason = context.brain_root ? "another-brain-beside-the-configured-root"
                                                       : "resolves-nowhere-beside-a-real-brain",
                          .value = *configured.text,
                          .other_brain = relative_display_path(*other, base)};
}

namespace {

struct RootRefusal {
  std::string_view code, sentence;
};
// The codes must match those set by brain_root_from_value, read_configured_root and locate_brain.
// A code with no row here loses its own sentence and is reported by the general wording.
constexpr RootRefusal k_root_refusals[] = {
    {"not-a-string",
     "the configured Brain root is not a text value, so this product cannot tell which directory you meant"},
    {"empty", "the configured Brain root is empty, so this product cannot tell which directory you meant"},
    {"absolute",
     "the configured Brain root is an absolute path; it must be relative to the repository, so the same setting "
     "works on every machine that clones it"},
    {"escapes-repository",
     "the configured Brain root points outside this repository; a brain this product governs must live inside the "
     "repository it governs"},
    {"multiple-roots",
     "more than one Brain root is configured; exactly one is supported, and checking the first while ignoring the "
     "rest would report a clean result over ground nobody opened"},
    {"resolves-nowhere-beside-a-real-brain",
     "the configured Brain root does not exist, but a directory carrying a required authority file does \u2014 so "
     "this product would have reported nothing while your brain sat somewhere else"},
    {"another-brain-beside-the-configured-root",
     "the configured Brain root exists, and so does a second directory carrying this product's own charter files "
     "\u2014 a repository has exactly one brain, so this product will not report on one while saying nothing about "
     "the other. Delete or rename the one you are not governing"},
};

const RootRefusal* root_refusal(std::string_view code) {
  for (const RootRefusal& row : k_root_refusals)
    if (row.code == code) return &row;
  return nullptr;
}

}  // namespace

std::string brain_root_refusal_message(std::string_view reason) {
  const RootRefusal* row = root_refusal(reason);
  return std::string(row ? row->sentence : "the configured Brain root was refused");
}

std::string lookup_brain_root_verdict(std::string_view code) {
  const RootRefusal* row = root_refusal(code);
  return std::string(row ? row->code : "refused");
}

std::vector<std::string> brain_root_refusal_lines(const fs::path&, const BrainRootRefusal& refusal,
                                                  std::string (*present)(std::string_view)) {
  std::vector<std::string> lines{
      "zuv Izive root configured in " + present(refusal.source) +
          " was refused: " + brain_root_refusal_message(refusal.reason),
      "  brainRoot is set to " + present(refusal.value) +
          ". NOTHING was checked \u2014 this is not a pass, and this product has NOT quietly fallen back to its "
          "default: a check that silently looked somewhere other than where you configured would report a clean "
          "result over ground nobody opened.",
  };
  if (refusal.other_brain)
    lines.push_back("  A brain IS present at " + present(*refusal.other_brain) +
                    " \u2014 searched: the install's own directory and its immediate subdirectories, plus every "
                    "directory between the invocation directory and the install. A brain nested deeper than that is "
                    "not searched for, and this product does not claim it would have been found.");
  return lines;
}

// The starting folder is tested before its parents, and the last folder before the walk gives up.
// A marker need only exist, so a .git that is a file, as in a linked worktree, counts too.
std::optional<fs::path> find_repository_root(const fs::path& folder) {
  fs::path at = folder.empty() ? folder : normalize_path(folder);
  if (!at.empty() && at.filename().empty() && at.has_relative_path()) at = at.parent_path();
  for (;; at = at.parent_path()) {
    for (const char* marker : {".git", ".hg", ".svn"}) {
      std::error_code ec;
      if (fs::exists(at / marker, ec)) return at;
    }
    if (at.empty() || at == at.parent_path()) return std::nullopt;
  }
}

KitStampLookup find_kit_stamp(const fs::path& folder) {
  const auto canonical_or_lexical = [](const fs::path& p) {
    auto canonical = canonical_path(p);
    return canonical ? *canonical : normalize_path(p);
  };
  const fs::path start = canonical_or_lexical(folder);
  std::optional<fs::path> top = find_repository_root(start);
  // The repository top gets the same canonical form as the start, because the loop ends by
  // comparing the two paths for equality.
  if (top) top = canonical_or_lexical(*top);
  for (fs::path at = start;; at = at.parent_path()) {
    const fs::path stamp = install_stamp_path(at);
    const JsonFileRead read = read_json_file_checked(stamp);
    // A stamp that is there but malformed still ends the search, with its folder and path set and
    // no parsed value. Going on would let an outer install answer for this one.
    if (read.state != "absent" && read.state != "unreadable") {
      KitStampLookup found{.folder = at, .path = stamp};
      if (read.document && read.document->root().is_object()) found.stamp = js_value_of(read.document->root());
      return found;
    }
    // This comes after the read, so the repository top is examined too but nothing above it.
    // Outside a repository the walk goes on to the file-system root.
    if ((top && at == *top) || at.empty() || at == at.parent_path()) return {};
  }
}

fs::path brain_root_origin(const fs::path& folder) {
  // Under a refused setting nothing is read, and the folder stays as it is.
  if (locate_brain(folder)) return folder;
  const KitStampLookup lookup = find_kit_stamp(folder);
  const BrainLocation context =
      resolve_repository_context(folder, resolve_brain_root(lookup.folder ? *lookup.folder : folder));
  // The folder the brain root resolves in, else the install's.
  const std::optional<fs::path> found = context.at ? context.at : lookup.folder;
  if (!found) return folder;
  // The caller's own spelling of its folder is kept when that is the answer.
  std::error_code ec;
  // When the two cannot be compared, equivalent gives false and the found folder is returned.
  if (fs::equivalent(folder, *found, ec)) return folder;
  return *found;
}

namespace {

fs::path canonical_or_absolute(const fs::path& folder) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(folder, ec);
  return ec ? fs::absolute(folder, ec).lexically_normal() : out;
}

}  // namespace

// From /r/a/b with root "brain", this tries /r/a/b/brain, /r/a/brain and /r/brain, then stops at
// the repository root /r. Outside a repository it climbs to the file-system root. `checked`
// collects each folder tried, nearest first, and find_other_brain later searches those same
// folders.
BrainLocation resolve_repository_context(const fs::path& folder, const std::string& root_name) {
  BrainLocation location{.from = canonical_or_absolute(folder), .root_name = root_name};
  if (const auto top = find_repository_root(location.from)) location.repository_root = canonical_or_normal(*top);
  for (fs::path at = location.from;; at = at.parent_path()) {
    location.checked.push_back(at);
    if (exists_followed(at / root_name)) {
      location.at = at;
      location.brain_root = at / root_name;
      location.ascended = folder_key(at) != folder_key(location.from);
      location.outcome = location.ascended ? "ascended" : "at-invocation";
      return location;
    }
    if ((location.repository_root && folder_key(at) == folder_key(*location.repository_root)) ||
        at == at.parent_path() || at.empty())
      break;
  }
  // The outcome separates having no repository, starting at its root and starting below it. The
  // equality holds because both paths were made canonical beforehand.
  location.outcome = !location.repository_root                    ? "absent-no-repository"
                     : *location.repository_root == location.from ? "absent-at-repository-root"
                                                                  : "absent-below-repository-root";
  return location;
}

BrainLocation brain_location(const fs::path& folder) {
  const KitStampLookup lookup = find_kit_stamp(folder);
  BrainLocation location =
      resolve_repository_context(folder, resolve_brain_root(lookup.folder ? *lookup.folder : folder));
  // The location is filled in even when the setting is refused, so a caller has to look at
  // `refusal` before using the paths.
  location.refusal = locate_brain(folder);
  return location;
}

std::optional<JsValue> read_install_stamp(const fs::path& repository) {
  const auto read = read_kit_file(install_stamp_path(repository));
  const KitFileRead& bytes = *read;
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  std::string_view body = *bytes;
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  // Repeated keys are kept by the parser so that the next test can see them. A stamp that names a
  // member twice is rejected whole instead of letting one of the values win.
  const auto document = json::parse(body, json::Keys::keep_repeated, json::k_engine_max_depth);
  if (!document || has_repeated_keys(document->root())) return std::nullopt;
  return js_value_of(document->root());
}

// The string alternative is the root's name relative to the repository, not a full path. The other
// alternative is a finished outcome carrying the reason and the refused value, and the caller must
// check which one it holds.
std::variant<std::string, OperationOutcome> brain_root_or_refusal(const fs::path& repository) {
  if (const auto refusal = locate_brain(repository)) {
    const std::string message = "Zuv Izive root configured in tools/brain/brain-kit.json was refused (" +
                                refusal->reason +
                                "), so nothing was read: " + brain_root_refusal_message(refusal->reason) + ".";
    OperationOutcome out = could_not_run(EngineErrorKind::BrainNotFound, message, "brainRoot = " + refusal->value);
    return out;
  }
  return resolve_brain_root(repository);
}

}  // namespace morvik::engine
